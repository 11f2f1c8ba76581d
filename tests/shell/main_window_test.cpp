// The window as built: layout, first selections, placeholders, the maker's buttons.
#include <QClipboard>
#include <QGroupBox>
#include <QMessageBox>
#include <QStatusBar>
#include <QUrl>
#include <functional>

#include "maker_settings.h"
#include "shell/guarded_application.h"
#include "shell/url_label.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

// One expected control. The layout test looks it up by name and compares the remaining fields with
// the live widget, so moving or renaming a control in the window means changing its row here as
// well.
struct ControlRow {
    const char* name;
    // Compared with the meta-object's class name, which is the exact class with its namespace, so
    // a subclass of the named class would not match.
    const char* className;
    const char* parent;  // "" for the window itself
    // Relative to the parent, not to the window: BitBtn3 at 128, 200 inside GroupBox1 at 416, 80
    // stands at 544, 280 in the window.
    QRect geometry;
    // What captionOf reads from the widget: an edit box's placeholder counts because it is the
    // box's real text, and a combo box gives its current choice.
    QString caption;
    bool visible;
};

// Every control: class, parent, position and size, caption, shown or hidden.
const ControlRow kControls[] = {
    {"BitBtn10", "QPushButton", "", {24, 8, 81, 33}, "版本号", true},
    {"BitBtn1", "QPushButton", "", {136, 8, 81, 33}, "测试U盘", true},
    {"BitBtn4", "QPushButton", "", {248, 8, 81, 33}, "关闭文件", true},
    {"BitBtn15", "QPushButton", "", {400, 8, 81, 33}, "帮助文件", true},
    {"BitBtn14", "QPushButton", "", {480, 8, 81, 33}, "关于我们", true},
    {"BitBtn16", "QPushButton", "", {560, 8, 81, 33}, "技术支持", true},
    {"Label6", "QLabel", "", {8, 72, 73, 13}, "文件路径", true},
    {"Edit1", "QLineEdit", "", {80, 64, 217, 21}, "文件路径，如/KESTRONA.TXT", true},
    {"BitBtn2", "QPushButton", "", {304, 64, 81, 26}, "打开文件", true},
    {"Label9", "QLabel", "", {8, 120, 65, 13}, "文件路径", true},
    {"Edit2", "QLineEdit", "", {80, 112, 217, 21}, "文件路径，如/KESTRONA.TXT", true},
    {"BitBtn7", "QPushButton", "", {304, 112, 81, 26}, "删除文件", true},
    {"Label10", "QLabel", "", {8, 168, 65, 13}, "文件路径", true},
    {"Edit3", "QLineEdit", "", {80, 160, 217, 21}, "路径如/KESTRONA.TXT或KESTRONA.TXT", true},
    {"BitBtn5", "QPushButton", "", {304, 160, 81, 26}, "创建文件", true},
    {"Label11", "QLabel", "", {8, 208, 57, 13}, "写内容", true},
    {"Edit4", "QLineEdit", "", {80, 208, 217, 21}, "写入数据内容，最多252个字节", true},
    {"BitBtn6", "QPushButton", "", {304, 208, 81, 26}, "写数据", true},
    {"Label12", "QLabel", "", {8, 264, 89, 13}, "读取数据数量", true},
    {"Edit5", "QLineEdit", "", {104, 256, 201, 21}, "需要读取数据内容，最多252个字节", true},
    {"BitBtn8", "QPushButton", "", {304, 256, 81, 26}, "读数据", true},
    {"Label13", "QLabel", "", {8, 296, 73, 13}, "数据位置", true},
    {"Edit6", "QLineEdit", "", {96, 296, 161, 21}, "4字节，0xffffffff表示为文件末", true},
    {"BitBtn9", "QPushButton", "", {304, 296, 81, 26}, "定位数据", true},
    {"GroupBox1", "QGroupBox", "", {416, 80, 225, 249}, "基本设置", true},
    {"Label1", "QLabel", "GroupBox1", {16, 32, 57, 17}, "端口号", true},
    {"ComboBox1", "QComboBox", "GroupBox1", {80, 30, 129, 21}, "COM3", true},
    {"Label2", "QLabel", "GroupBox1", {16, 64, 57, 17}, "波特率", true},
    {"ComboBox2", "QComboBox", "GroupBox1", {80, 62, 129, 21}, "9600", true},
    {"Label3", "QLabel", "GroupBox1", {16, 96, 57, 17}, "数据位", true},
    {"ComboBox3", "QComboBox", "GroupBox1", {80, 94, 129, 21}, "8", true},
    {"Label4", "QLabel", "GroupBox1", {16, 128, 57, 17}, "校验", true},
    {"ComboBox4", "QComboBox", "GroupBox1", {80, 126, 129, 21}, "NOPARITY", true},
    {"Label5", "QLabel", "GroupBox1", {16, 160, 57, 17}, "停止位", true},
    {"ComboBox5", "QComboBox", "GroupBox1", {80, 158, 129, 21}, "ONESTOPBIT", true},
    {"btnOpenCom", "QPushButton", "GroupBox1", {16, 200, 81, 41}, "打开串口", true},
    {"BitBtn3", "QPushButton", "GroupBox1", {128, 200, 81, 41}, "关闭串口", true},
    {"Label14", "QLabel", "", {8, 344, 73, 13}, "发送数据", true},
    {"BitBtn13", "QPushButton", "", {96, 344, 75, 17}, "清空 发送", true},
    {"Memo1", "trace::TracePane", "", {0, 360, 329, 177}, "", true},
    {"Label7", "QLabel", "", {344, 344, 57, 13}, "接收数据", true},
    {"BitBtn12", "QPushButton", "", {432, 344, 75, 17}, "清空 接收", true},
    {"Memo2", "trace::TracePane", "", {336, 360, 315, 177}, "", true},
    {"StatusBar1", "QStatusBar", "", {0, 540, 662, 19}, "", true},
    {"btnReceiveData", "QPushButton", "", {584, 296, 81, 41}, "接收数据", false},
    {"BitBtn11", "QPushButton", "", {560, 320, 75, 25}, "TEST", false},
    {"Label8", "QLabel", "", {576, 296, 32, 13}, "Label8", false},
};

// Tries one widget class after another and reads the text by that class's own getter. A widget of
// none of these classes, such as the status bar, gives a null string, which QString compares as
// equal to the empty caption in its row.
QString captionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* p = qobject_cast<trace::TracePane*>(w)) return p->text();
    return {};
}

// Checks each row against the running window. The trace names the row, since a bare mismatch would
// not tell which control is meant.
TEST_F(WindowTest, ControlsStandWhereTheLayoutPutsThem) {
    for (const auto& row : kControls) {
        SCOPED_TRACE(row.name);
        // The search goes through all descendants, so it finds controls inside GroupBox1 too; that
        // is why the parent is checked separately below.
        auto* w = form->findChild<QWidget*>(row.name);
        // Ends the whole test at the first control that is not found, because the following lines
        // dereference the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        // An empty parent string starts with the terminating zero, which selects the window's own
        // object name.
        EXPECT_EQ(w->parentWidget()->objectName(), *row.parent ? row.parent : "TForm1");
        EXPECT_EQ(w->geometry(), row.geometry);
        EXPECT_EQ(captionOf(w), row.caption);
        // A widget counts as visible only when its ancestors are shown too, so the rows marked
        // true also need the window to be on screen.
        EXPECT_EQ(w->isVisible(), row.visible);
    }
}

// Compares the focus chain itself, not the stops of the Tab key. The chain keeps disabled and
// hidden widgets, so ComboBox3 to ComboBox5, btnReceiveData and BitBtn11 have their place here
// although Tab passes over them.
TEST_F(WindowTest, KeyboardOrderFollowsTheTabOrders) {
    const QStringList expected = {
        "ComboBox1", "ComboBox2",      "ComboBox3", "ComboBox4", "ComboBox5", "btnOpenCom",
        "BitBtn3",   "btnReceiveData", "Memo2",     "BitBtn1",   "BitBtn2",   "BitBtn4",
        "BitBtn5",   "BitBtn6",        "BitBtn7",   "BitBtn8",   "BitBtn9",   "BitBtn10",
        "Edit1",     "Edit2",          "Edit3",     "Edit4",     "Edit5",     "Edit6",
        "BitBtn11",  "BitBtn12",       "Memo1",     "BitBtn13",  "BitBtn14",  "BitBtn15",
        "BitBtn16"};
    QStringList chain;
    QWidget* w = ui().ComboBox1;
    do {
        // The chain also runs through widgets that are not listed, such as the inner editors of
        // the combo boxes; these are skipped, and a name is taken only where it first appears.
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        // The chain is a ring, so the walk ends on coming back to ComboBox1. The test stands at
        // the foot of the loop because the start equals the end.
        w = w->nextInFocusChain();
    } while (w != ui().ComboBox1);
    EXPECT_EQ(chain, expected);
}

TEST_F(WindowTest, StartsAsFormCreateLeavesIt) {
    EXPECT_EQ(form->pos(), QPoint(224, 131));  // the frame's corner
    EXPECT_EQ(form->size(), QSize(662, 559));  // the client area
    // Equal limits mean the operator cannot resize the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The title carries only the host of the web address, without scheme or path.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("KX620M 串口操作文件V1.0(") +
                                       QString::fromUtf8(maker::kCompany) + "--" +
                                       QUrl(QString::fromUtf8(maker::kWebAddress)).host() + ")");
    EXPECT_FALSE(form->windowIcon().isNull());
    const QImage icon(QStringLiteral(":/kx620m.png"));
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_FALSE(icon.hasAlphaChannel());
    EXPECT_FALSE(ui().ComboBox3->isEnabled());
    EXPECT_FALSE(ui().ComboBox4->isEnabled());
    EXPECT_FALSE(ui().ComboBox5->isEnabled());
    EXPECT_TRUE(ui().ComboBox1->isEditable());
    EXPECT_TRUE(ui().ComboBox2->isEditable());
    EXPECT_EQ(QApplication::focusWidget(), ui().ComboBox1);
    EXPECT_FALSE(ui().Timer1->isActive());
    // The interval is set beforehand although the timer is not yet running.
    EXPECT_EQ(ui().Timer1->interval(), 200);
    EXPECT_EQ(ui().Label8->text(), "Label8");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(sendLog(), "");
    EXPECT_EQ(receiveLog(), "");
    for (auto* edit : {ui().Edit1, ui().Edit2, ui().Edit3, ui().Edit4, ui().Edit5, ui().Edit6})
        EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(192, 192, 192));
    EXPECT_EQ(ui().Edit3->toolTip(),
              "文件路径，如/KESTRONA.TXT或者KESTRONA.TXT \n注意要大写，文件名最长8个字节");
}

// Entering a box clears it only while it shows exactly its placeholder.
TEST_F(WindowTest, EnteringABoxClearsOnlyItsPlaceholder) {
    QLineEdit* edit1 = ui().Edit1;
    // Read before the first entry, which empties the box.
    const QString placeholder = edit1->text();

    edit1->setFocus();
    EXPECT_EQ(edit1->text(), "");
    EXPECT_EQ(edit1->palette().color(QPalette::Text), QColor(Qt::black));

    // The focus has to leave Edit1 first: setFocus on a box that already has it brings no new
    // focus event, hence no entry.
    ui().Edit2->setFocus();
    edit1->setFocus();  // empty: nothing to clear
    EXPECT_EQ(edit1->text(), "");

    edit1->insert(placeholder);  // typed by the operator
    ui().Edit2->setFocus();
    edit1->setFocus();  // typed exactly the placeholder: cleared again, stays black
    EXPECT_EQ(edit1->text(), "");
    EXPECT_EQ(edit1->palette().color(QPalette::Text), QColor(Qt::black));

    QLineEdit* edit3 = ui().Edit3;
    // Edit3 has not been entered yet, so it is still grey. As the text no longer matches, the
    // entry changes neither text nor colour.
    edit3->setText(edit3->text() + " ");  // one blank more is not the placeholder
    edit3->setFocus();
    EXPECT_EQ(edit3->text(), "路径如/KESTRONA.TXT或KESTRONA.TXT ");
    EXPECT_EQ(edit3->palette().color(QPalette::Text), QColor(192, 192, 192));
}

TEST_F(WindowTest, ClearButtonsEmptyOnlyTheirOwnLog) {
    ui().Memo1->appendAtEnd("sent");
    ui().Memo2->appendAtEnd("1  2  ");
    // A known status text, so that a clear button touching the status bar would show at the end.
    form->setStatus("kept");
    click(ui().BitBtn13);
    EXPECT_EQ(sendLog(), "");
    EXPECT_EQ(receiveLog(), "1  2  ");
    click(ui().BitBtn12);
    EXPECT_EQ(receiveLog(), "");
    click(ui().BitBtn12);
    EXPECT_EQ(receiveLog(), "");
    EXPECT_EQ(status(), "kept");
}

TEST_F(WindowTest, MakersButtonsAndLink) {
    const QString address = QString::fromUtf8(maker::kWebAddress);
    click(ui().BitBtn14);
    EXPECT_EQ(desktop.opened, QStringList{address});

    click(ui().BitBtn16);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, platform::fakes::BoxKind::Simple);
    EXPECT_EQ(boxes.shown()[0].text, QString::fromUtf8(maker::kSupportText));

    click(ui().BitBtn15);  // help: nothing at all
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(desktop.opened.size(), 1);

    auto* label = ui().RzURLLabel1;
    EXPECT_EQ(label->text(), QStringLiteral("技术支持:") + QString::fromUtf8(maker::kCompany));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label->font().underline());
    desktop.accept = false;
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(label->visited());  // a failed open leaves it unvisited
    desktop.accept = true;
    boxes.clear();
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(label->visited());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    EXPECT_EQ(desktop.opened, (QStringList{address, address, address}));
}

// With no web browser set up, 关于我们 and the link used to do nothing visible: now a notice
// says so, with the desktop's reason and the address.
TEST_F(WindowTest, AWebAddressThatCannotBeOpenedSaysSo) {
    const QString address = QString::fromUtf8(maker::kWebAddress);
    desktop.accept = false;
    for (const auto& press : std::vector<std::function<void()>>{
             [&] { click(ui().BitBtn14); },
             [&] { QTest::mouseClick(ui().RzURLLabel1, Qt::LeftButton); }}) {
        boxes.clear();
        press();
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto notice = boxes.shown()[0];
        EXPECT_EQ(notice.kind, platform::fakes::BoxKind::Notice);
        EXPECT_TRUE(notice.text.contains(address)) << notice.text.toStdString();
        EXPECT_EQ(notice.reason, "the desktop refused");
    }
    EXPECT_FALSE(ui().RzURLLabel1->visited());
    desktop.accept = true;
    boxes.clear();
    click(ui().BitBtn14);
    EXPECT_TRUE(boxes.shown().empty());
}

// Mended: notices, which have no owner window, showed a default icon.
TEST_F(WindowTest, TheApplicationsIconIsTheWindows) {
    ASSERT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), form->windowIcon().cacheKey());
    QMessageBox notice(QMessageBox::NoIcon, "Notice", "text");
    EXPECT_EQ(notice.windowIcon().cacheKey(), form->windowIcon().cacheKey());
}

// What the status line showed each time it was painted.
class PaintedTexts : public QObject {
  public:
    explicit PaintedTexts(QStatusBar& bar) : bar_(bar) { bar.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &bar_ && event->type() == QEvent::Paint)
            texts.push_back(bar_.currentMessage());
        return false;
    }
    std::vector<QString> texts;

  private:
    QStatusBar& bar_;
};

// Mended: the line kept "Receiving Data..." through the 3 s a held-back write waits, since only
// a click's last text is shown; the wait's own text was never painted.
TEST_F(WindowTest, AWriteTheLineHoldsBackSaysSoWhileTheWindowWaits) {
    openPort("ttyKX0");
    auto device = fakePorts.lastDevice();
    ASSERT_TRUE(device);
    PaintedTexts painted(*ui().StatusBar1);
    std::vector<QString> paintedBeforeTheWait;
    device->holdWrites(true);
    device->onCall(platform::fakes::DeviceCall::CompleteWrite, [&] {
        paintedBeforeTheWait = painted.texts;
        device->holdWrites(false);
    });
    click(ui().BitBtn1);
    ASSERT_FALSE(paintedBeforeTheWait.empty()) << "the window waited unpainted";
    EXPECT_EQ(paintedBeforeTheWait.back(), "COM Port is busying, Waiting...");
    EXPECT_EQ(device->written(), (std::vector<std::uint8_t>{0x3A, 0x71, 0x00}));
    EXPECT_EQ(status(), "System has Sended 1 Bytes") << "the click's last text, as before";
}

// An error that escapes a handler is shown and the program goes on.
TEST(GuardedDelivery, AnEscapingErrorIsShownAndSwallowed) {
    platform::fakes::FakeBoxes boxes;
    // A thrown error counts as a handled event, hence true. The lambda names its return type
    // because a body that only throws would be deduced as void.
    EXPECT_TRUE(deliverGuarded([]() -> bool { throw std::runtime_error("'x' is bad"); }, boxes));
    // Without an error the callback's own result is passed on, and no box is added: the count
    // below is still one.
    EXPECT_FALSE(deliverGuarded([] { return false; }, boxes));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, platform::fakes::BoxKind::Error);
    EXPECT_EQ(boxes.shown()[0].text, "'x' is bad");
}

}  // namespace
}  // namespace shell::testing
