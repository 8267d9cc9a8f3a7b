// The workbench's help window.
#include "app/workbench/workbench_help.h"

#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/common/qt_text.h"

namespace karvelo {

namespace {

// The help as HTML in a UTF-16 raw literal, rendered as rich text by the QTextBrowser below; its
// headings follow the window's parts in order.
const char16_t* const helpText = uR"(
<h3>批量挖掘</h3>
<p>用多个来源为许多种子同时挖掘关键词。挖到的词都存进<b>词库</b>（一个文件），下次打开时还在；
同一个词只记一次，“来源数”记下有几个来源给出过它。</p>
<h4>1. 设置</h4>
<ul>
<li><b>种子</b>：每行一个；也可“从文件载入…”（UTF-8、GBK 或带 BOM 的 UTF-16 文本）。</li>
<li><b>来源</b>：百度知道等问答站点按“每个种子页数”翻页；其余为搜索框的下拉提示。</li>
<li><b>深度</b>：2 表示把第一层挖到的词再当作种子挖一次。<b>最多关键词</b>到数即停。</li>
<li><b>包含词 / 排除词</b>：用空格或逗号分隔；<b>已知词表</b>中的词不输出、不扩展。</li>
<li><b>同一站点间隔</b>：对同一主机两次请求之间的秒数，太快可能被拒绝访问。</li>
</ul>
<p>“收起设置 ▲”把设置折起，让表格更高；拖动设置与表格之间的分隔条也可以调整。</p>
<h4>2. 开始与停止</h4>
<p>按“开始”、Enter（在设置框中）或 Ctrl+Enter 开始；“停止”或 Esc 停止，已挖到的词都保留。
进度条和状态行显示本次的请求、失败和被拒的主机；被拒的主机和失败的请求连同原因列在“问题”页。</p>
<h4>3. 结果</h4>
<ul>
<li><b>新</b>：本次挖到的词；勾选“只看本次”只显示它们。<b>首次发现</b>：词库第一次收到它的时间。</li>
<li><b>筛选</b>：只显示含所输文字的行。单击表头排序，再单击改变方向。</li>
<li>Ctrl+C 复制选中的行（Tab 分隔，可直接粘贴到表格软件），Ctrl+A 全选。</li>
</ul>
<h4>4. 分组、词根和意图</h4>
<p>右侧按词根把关键词分组：单击一个分组只显示该组，Ctrl+单击可选多个；下拉框按意图筛选。
“词根”“意图”页是各自的关键词数，条末标出数目，指向一根条可看名称和确切数目。
“热度”越高，说明越多来源把它排在越靠前的位置。
选“按搜索结果”时，搜索结果（百度知道第一页的问题）重合至少所设条数的词归为一组，
组名是组内最热的词（组首），每个词旁标出它与组首重合的条数；勾选“与组内每个词都重合”则要求与组内每个词都重合。
还没有搜索结果的词先用“文件 → 获取搜索结果…”取来。</p>
<h4>5. 导出</h4>
<p>“导出…”或 Ctrl+S：Excel、CSV（UTF-8）或文本（每行一个关键词，GBK 或 UTF-8）。
Excel 和 CSV 含表格显示的每一列，顺序和标题与表格相同；有筛选时只导出显示的行。</p>
<h4>6. 词库</h4>
<p>“文件”菜单可新建、打开或切换最近用过的词库。挖掘进行中不能换词库。
打不开的文件（不是词库、已损坏或较新版本）不会被改动，原来的词库保持打开。
“获取搜索结果…”为词库中还没有搜索结果的词逐个请求百度知道第一页，最热的词先取，
请求间隔同“同一站点间隔”；可随时停止，已取到的都保留，下次从停下处接着取。</p>
<h4>快捷键</h4>
<table cellspacing="4">
<tr><td>Ctrl+Enter</td><td>开始</td></tr>
<tr><td>Esc</td><td>停止</td></tr>
<tr><td>Ctrl+S</td><td>导出</td></tr>
<tr><td>Ctrl+C / Ctrl+A</td><td>复制选中行 / 全选</td></tr>
<tr><td>F1</td><td>本帮助</td></tr>
</table>
)";

}  // namespace

QDialog* ShowWorkbenchHelp(QWidget* workbench)
{
    // findChild searches the workbench's children recursively by the object name set below, so a
    // second call finds the dialog still open and returns it instead of making another.
    if (auto* open = workbench->findChild<QDialog*>(QStringLiteral("workbenchHelp"))) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new QDialog(workbench);
    dialog->setObjectName(QStringLiteral("workbenchHelp"));
    dialog->setWindowTitle(U(u"批量挖掘帮助 - Karvelo"));
    // Closing deletes the dialog, so once it is closed the lookup above fails and the next call
    // builds a fresh one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* text = new QTextBrowser(dialog);
    text->setObjectName(QStringLiteral("helpText"));
    text->setOpenExternalLinks(false);
    text->setHtml(QString::fromUtf16(helpText));
    auto* buttons = new QDialogButtonBox(dialog);
    // A reject-role button emits rejected, which closes the dialog and so deletes it; being the
    // default, it also answers Enter.
    QPushButton* close = buttons->addButton(U(u"关闭"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    // Stretch 1 gives the text all the height the buttons do not need.
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    // Room for the text without covering the whole workbench on a laptop's screen.
    dialog->resize(560, std::min(640, std::max(360, workbench->height() - 40)));
    // The height set above stays between 360 and 640: a workbench 800 high gives min(640, 760) =
    // 640, and one 300 high gives 360. show() returns at once, without a modal loop.
    dialog->show();
    return dialog;
}

}  // namespace karvelo
