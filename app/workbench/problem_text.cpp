// The workbench's problems in Chinese.
#include "app/workbench/problem_text.h"

#include <QDir>
#include <QMessageBox>

#include "app/common/qt_text.h"

namespace karvelo {

namespace {

// Paths are shown with the platform's separators, so C:/data/lib.db appears as C:\data\lib.db on
// Windows.
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

ProblemText LibraryProblemText(const LibraryProblem& problem, const QString& path)
{
    const QString file = Native(path);
    QString summary;
    // Each fault gets a summary that names the file and says what to do; None leaves the summary
    // empty here.
    switch (problem.fault) {
    case LibraryFault::None:
        break;
    case LibraryFault::Missing:
        summary = U(u"找不到词库 %1。请确认文件还在原处，或用“文件 › 新建词库”新建一个。").arg(file);
        break;
    case LibraryFault::NotLibrary:
        summary = U(u"%1 不是 Karvelo 词库，没有打开，文件保持原样。请选择一个词库文件，或新建一个。").arg(file);
        break;
    case LibraryFault::Damaged:
        summary = U(u"词库 %1 已损坏，无法读取，没有打开，文件保持原样。请用备份替换它，或新建一个词库。").arg(file);
        break;
    case LibraryFault::Newer:
        summary = U(u"词库 %1 是较新版本的 Karvelo 写的，这个版本打不开它。请升级 Karvelo 后再打开。").arg(file);
        break;
    case LibraryFault::ReadOnly:
        summary = U(u"词库 %1 或它所在的文件夹是只读的，无法写入。请改好权限后再试，或另选一个位置新建词库。").arg(file);
        break;
    case LibraryFault::DiskFull:
        summary = U(u"磁盘已满，无法写入词库 %1；已保存的内容都还在。请腾出空间后再试。").arg(file);
        break;
    case LibraryFault::Unwritable:
        summary = U(u"无法写入词库 %1：读写出错或没有权限。请检查磁盘和权限后再试，或另选一个位置新建词库。").arg(file);
        break;
    case LibraryFault::Busy:
        summary = U(u"词库 %1 正被另一个程序占用。请关闭那个程序后再试。").arg(file);
        break;
    }
    // A fault of None that still carries a message gets a general summary naming the file. None
    // with no message gives an empty summary and an empty detail.
    if (summary.isEmpty() && !problem.message.empty())
        summary = U(u"无法使用词库 %1。").arg(file);
    // The core's message goes to detail unchanged, converted from UTF-8.
    return {summary, QString::fromStdString(problem.message)};
}

ProblemText SeedsFileProblemText(TextFileFault fault, const std::string& detail, const QString& path)
{
    const QString file = Native(path);
    QString summary;
    switch (fault) {
    case TextFileFault::Missing:
        summary = U(u"找不到种子文件 %1。请确认文件还在原处。").arg(file);
        break;
    case TextFileFault::NotAFile:
        summary = U(u"%1 不是普通文件（是文件夹或设备）。请选择一个文本文件。").arg(file);
        break;
    case TextFileFault::TooLarge:
        summary = U(u"种子文件 %1 太大，无法读入。请把它分成几个较小的文件。").arg(file);
        break;
    case TextFileFault::Unreadable:
        summary = U(u"无法读取种子文件 %1（没有权限或读取出错）。请检查文件权限后再试。").arg(file);
        break;
    // None falls in with NotText, so every fault value yields a summary.
    case TextFileFault::NotText:
    case TextFileFault::None:
        summary = U(u"%1 不是文本文件（不是 UTF-8、GBK 或带 BOM 的 UTF-16 文本）。"
                    u"请选择每行一个种子的文本文件，或先用文本编辑器另存为 UTF-8。").arg(file);
        break;
    }
    return {summary, QString::fromStdString(detail)};
}

ProblemText DictionaryProblemText(DictionaryFault fault, const std::string& detail, const QString& folder)
{
    QString summary;
    switch (fault) {
    // A damaged and an unloadable dictionary read the same to a person; only the detail tells them
    // apart.
    case DictionaryFault::Damaged:
    case DictionaryFault::Unloadable:
        summary = U(u"分词词典（%1 中的 jieba.dict.utf8）已损坏，无法使用。请重新安装 Karvelo，"
                    u"或用环境变量 KARVELO_DICT_DIR 指向完好的词典文件夹。").arg(Native(folder));
        break;
    // None is worded as missing, so the folder searched is still named.
    case DictionaryFault::Missing:
    case DictionaryFault::None:
        summary = U(u"找不到分词词典 jieba.dict.utf8（找过：%1）。请重新安装 Karvelo，"
                    u"或用环境变量 KARVELO_DICT_DIR 指向词典所在的文件夹。").arg(Native(folder));
        break;
    }
    return {summary, QString::fromStdString(detail)};
}

void ShowProblemBox(QWidget* parent, const QString& title, const ProblemText& problem)
{
    QMessageBox box(QMessageBox::Warning, title, problem.summary, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("problemBox"));
    // A detail that is empty or repeats the summary is left out, and the box then has no 详细信息
    // button.
    if (!problem.detail.isEmpty() && problem.detail != problem.summary)
        box.setDetailedText(problem.detail);
    // Modal: returns only once the box is closed.
    box.exec();
}

}  // namespace karvelo
