// Qt's own buttons speak the user's language where Qt has a translation for it, English elsewhere.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include "app/common/translation.h"

class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void standardButtonsFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("ok");
        QTest::newRow("simplified Chinese gets Chinese buttons")
            << "zh_CN" << QString::fromUtf16(u"保存") << QString::fromUtf16(u"取消") << QString::fromUtf16(u"确定");
        QTest::newRow("a locale Qt has no translation for stays English") << "sw_KE" << "Save" << "Cancel" << "OK";
        QTest::newRow("the C locale stays English") << "C" << "Save" << "Cancel" << "OK";
    }

    void standardButtonsFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, save);
        QFETCH(QString, cancel);
        QFETCH(QString, ok);
        // A null result, for a locale without a Qt translation or for C, is allowed; the English
        // texts below then must still be shown.
        QTranslator* translator = karvelo::LoadQtTranslation(*qApp, QLocale(locale));
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        // Mnemonics such as "(&S)" aside.
        QVERIFY2(buttons.button(QDialogButtonBox::Save)->text().contains(save),
                 qPrintable(buttons.button(QDialogButtonBox::Save)->text()));
        // contains() rather than equality, because a translated label can carry a mnemonic suffix
        // around the word.
        QVERIFY(buttons.button(QDialogButtonBox::Cancel)->text().contains(cancel));
        QVERIFY(buttons.button(QDialogButtonBox::Ok)->text().contains(ok));
        // Removing and deleting the translator keeps one row's language from reaching the buttons
        // of the next row.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
