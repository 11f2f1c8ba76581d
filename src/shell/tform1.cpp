#include "shell/tform1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QShortcut>
#include <QUrl>

#include "access/box_enter_runs_command.h"
#include "access/combo_box_accessible.h"
#include "access/edit_box_entry.h"
#include "access/edit_box_hints.h"
#include "access/enter_presses_button.h"
#include "access/focus_frame.h"
#include "access/status_announcer.h"
#include "access/window_accessible.h"
#include "commands/command_handler.h"
#include "commands/repeat_test.h"
#include "maker_settings.h"
#include "platform/failure_report.h"
#include "session/session.h"
#include "shell/app_title.h"
#include "shell/port_change_fan_out.h"
#include "shell/port_list.h"
#include "shell/settings_lists.h"
#include "shell/task_progress.h"
#include "shell/transcript_session.h"
#include "shell/url_label.h"
#include "shell/web_address.h"
#include "trace/trace_pane.h"
#include "ui_tform1.h"

// The resources live in a static library: nothing pulls them in unless asked.
static void initResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // shell.
    Q_INIT_RESOURCE(resources);
}

namespace shell {

// The window's keyboard and screen-reader rules (src/access).
using kxaccess::BoxEnterRunsCommand;
using kxaccess::dropListFocusWhenClosed;
using kxaccess::EditBoxEntry;
using kxaccess::EnterPressesButton;
using kxaccess::exposeStatusAnnouncements;
using kxaccess::FocusFrame;
using kxaccess::nameComboBoxEditors;
using kxaccess::nameComboBoxesByAccessibleName;
using kxaccess::StatusHold;

// Only the host part of the address is shown. An address without a scheme parses as a path, which
// would leave the host empty.
QString windowCaption(const QString& company, const QString& webAddress) {
    return QStringLiteral("KX620M 串口操作文件V1.0(") + company + QStringLiteral("--") +
           QUrl(webAddress).host() + QStringLiteral(")");
}

TForm1::TForm1(WindowPlatform platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      platform_(platform),
      ui_(std::make_unique<Ui::TForm1>()),
      notifications_([this](std::uintptr_t source) { WMCommNotify(source); }),
      link_(kxlink::LinkPlatform{platform.ports, platform.events, platform.threads,
                                 notifications_.post(), platform.boxes, platform.pauser,
                                 platform.clock},
            *this) {
    initResources();
    nameComboBoxesByAccessibleName();
    kxaccess::exposeWindowAndLinks<TForm1>();
    exposeStatusAnnouncements();
    ui_->setupUi(this);
    // uic keeps only the size of a top-level window's geometry; the layout carries the
    // position as a property of its own.
    move(property("initialPosition").toPoint());
    setFixedSize(size());
    setWindowTitle(
        windowCaption(QString::fromUtf8(maker::kCompany), QString::fromUtf8(maker::kWebAddress)));
    setWindowIcon(QIcon(QStringLiteral(":/kx620m.png")));
    // The application's too: the notices, which have no owner, show it instead of a default.
    QGuiApplication::setWindowIcon(windowIcon());

    ui_->RzURLLabel1->setText(QStringLiteral("技术支持:") + QString::fromUtf8(maker::kCompany));
    ui_->RzURLLabel1->setUrl(QString::fromUtf8(maker::kWebAddress));
    ui_->RzURLLabel1->setDesktopServices(&platform_.desktop);
    ui_->RzURLLabel1->setBoxes(&platform_.boxes);
    ui_->RzURLLabel1->adjustSize();

    // The edit boxes start grey, showing their placeholder text as their text.
    const QList<QLineEdit*> edits = {ui_->Edit1, ui_->Edit2, ui_->Edit3,
                                     ui_->Edit4, ui_->Edit5, ui_->Edit6};
    hints_ = std::make_unique<EditBoxHints>(edits);
    connect(new EditBoxEntry(*this, edits), &EditBoxEntry::entered, this, &TForm1::EditEnter);
    keepTypedTextAsTyped();
    EnterPressesButton::install(*this);

    statusAnnouncer_ = new StatusAnnouncer(*statusLine());

    FocusFrame::install(*sendLog());
    FocusFrame::install(*receiveLog());

    // The logs' saves and large copies report at the right of the status bar.
    auto* progress = new TaskProgress(statusLine());
    statusLine()->addPermanentWidget(progress);
    progress->watch(sendLog());
    progress->watch(receiveLog());
    sendLog()->setThreadStarter(&platform_.threads);
    receiveLog()->setThreadStarter(&platform_.threads);

    repeatTimer_ = new QTimer(this);
    repeatTimer_->setObjectName(QStringLiteral("Timer1"));
    // A QTimer never queues ticks that fell due while the UI thread was busy.
    repeatTimer_->setInterval(200);

    connectHandlers();
    FormCreate();
    detectedPorts_ = std::make_unique<PortChangeFanOut>(platform_.detectedPorts);
    portList_ = std::make_unique<PortList>(*ui_->ComboBox1, *detectedPorts_,
                                           deviceOfItemIn(platform_.ports));
    // COM3 where it exists, else the adapter the newcomer has plugged in.
    portList_->selectAtStart(ui_->ComboBox1->currentIndex());
    session_ = std::make_unique<session::Session>(session::SessionPlatform{
        platform_.clock, platform_.ports, *detectedPorts_,
        [](const QString& path) { return QFileInfo::exists(path); }, &platform_.threads});
    detectedPorts_->addListener([this] { session_->portsChanged(); });
    transcript_ = std::make_unique<TranscriptSession>(
        *this, *statusLine(), *session_,
        TranscriptSession::Hooks{
            [this] { return repeatTimer_->isActive(); },
            [this](bool run) { run ? repeatTimer_->start() : repeatTimer_->stop(); },
            &platform_.threads});
    // After the transcript window's own handler, which clears its waiting state first.
    connect(session_.get(), &session::Session::reopenRequested, this,
            [this](const kxlink::PortRequest& request) { link_.open(request); });
    connect(session_.get(), &session::Session::statusMessage, this,
            [this](const QString& text) { setStatus(text); });
    transcript_->bindReopenOption(*ui_->reopenOnReturn);
    transcript_->showTasksIn(progress);
    // No save of a log may write into the open port's own device.
    connect(session_.get(), &session::Session::openPortChanged, this,
            [this](const QString& systemPath) {
                sendLog()->setOpenPort(systemPath);
                receiveLog()->setOpenPort(systemPath);
            });
    transcript_->offerInContextMenu(sendLog());
    transcript_->offerInContextMenu(receiveLog());
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this), &QShortcut::activated,
            transcript_.get(), &TranscriptSession::openWindow);
    ui_->ComboBox1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() {
    // A watcher that outlives the window must post nothing to it.
    notifications_.post()->detach();
    // After a normal close this is the second call, so shutDown() has to bear repetition. It runs
    // in the destructor's body, while the widgets and the transcript still exist for whatever the
    // link reports.
    link_.shutDown();
}

void TForm1::connectHandlers() {
    auto on = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, handler);
    };
    on(ui_->btnOpenCom, &TForm1::btnOpenComClick);
    on(ui_->BitBtn3, &TForm1::BitBtn3Click);
    on(ui_->btnReceiveData, &TForm1::btnReceiveDataClick);
    connectCommandButtons();
    on(ui_->BitBtn11, &TForm1::BitBtn11Click);
    on(ui_->BitBtn12, &TForm1::BitBtn12Click);
    on(ui_->BitBtn13, &TForm1::BitBtn13Click);
    on(ui_->BitBtn14, &TForm1::BitBtn14Click);
    on(ui_->BitBtn16, &TForm1::BitBtn16Click);
    // The help button (BitBtn15) has no handler: a click does nothing.
    connect(repeatTimer_, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::connectCommandButtons() {
    for (const commands::CommandSpec& spec : commands::commandTable()) {
        // The names in the table must equal the object names in the layout: findChild gives null
        // for a name it does not find, and the compiler cannot notice the difference.
        auto* button = findChild<QAbstractButton*>(QLatin1String(spec.button));
        QLineEdit* box =
            spec.editBox ? findChild<QLineEdit*>(QLatin1String(spec.editBox)) : nullptr;
        // The lambda keeps a reference to the table entry, so commandTable() must return storage
        // that outlives the window. A null box marks a command without an operand.
        connect(button, &QAbstractButton::clicked, this,
                [this, &spec, box] { runCommand(spec, box); });
        if (box) BoxEnterRunsCommand::install(*box, *button);
    }
    BoxEnterRunsCommand::install(*ui_->ComboBox1, *ui_->btnOpenCom);
    BoxEnterRunsCommand::install(*ui_->ComboBox2, *ui_->btnOpenCom);
}

trace::TracePane* TForm1::sendLog() const {
    return ui_->Memo1;
}
trace::TracePane* TForm1::receiveLog() const {
    return ui_->Memo2;
}
QStatusBar* TForm1::statusLine() const {
    return ui_->StatusBar1;
}

void TForm1::keepTypedTextAsTyped() {
    // An editable combo box completes what is typed from its items ("c" becomes "COM1",
    // "com3" becomes "COM3"), so that the open would use another name than the one typed;
    // without a completer the text stays as typed. The layout keeps Enter from adding items.
    const QList<QComboBox*> boxes = {ui_->ComboBox1, ui_->ComboBox2, ui_->ComboBox3, ui_->ComboBox4,
                                     ui_->ComboBox5};
    for (QComboBox* box : boxes) box->setCompleter(nullptr);
    nameComboBoxEditors(boxes);
    dropListFocusWhenClosed(boxes);
}

void TForm1::FormCreate() {
    // PortOpen starts false in the link.
    ui_->ComboBox1->setCurrentIndex(2);
    ui_->ComboBox2->setCurrentIndex(2);
    ui_->ComboBox3->setCurrentIndex(4);
    // Through the tables in settings_lists.cpp, position 1 stands for Parity::None here and
    // position 0 for StopBits::One in the next box.
    ui_->ComboBox4->setCurrentIndex(1);
    ui_->ComboBox5->setCurrentIndex(0);
    TestCount = 0;
}

// --- the link's view of the window -------------------------------------------------------

void TForm1::setStatus(const QString& text) {
    setStatus(text, QString());
}
void TForm1::setStatus(const QString& text, const QString& reason) {
    statusAnnouncer_->show(text);
    // The line keeps its short text; the reason is there for whoever asks.
    statusLine()->setToolTip(reason);
    statusLine()->setAccessibleDescription(reason);
    platform::reportFailure(text, reason);
}
void TForm1::setStatusAtOnce(const QString& text) {
    statusAnnouncer_->showNow(text);
    statusLine()->setToolTip({});
    statusLine()->setAccessibleDescription({});
}
void TForm1::appendSent(std::uint8_t value) {
    sendLog()->appendHex(value);
    session_->byteSent(value);
}
void TForm1::appendReceived(const std::uint8_t* data, std::size_t n,
                            const platform::Timestamp& arrivedAt) {
    // The session records the bytes where the receive log keeps them, not a copy.
    kept_.clear();
    receiveLog()->appendDecimal(data, n,
                                [this](std::shared_ptr<const std::uint8_t> bytes, std::size_t k) {
                                    kept_.push_back(transcript::SharedBytes{std::move(bytes), k});
                                });
    session_->received(kept_, arrivedAt);
    kept_.clear();
}
void TForm1::appendCommandLabel(const QString& label) {
    sendLog()->appendLine(label);
    session_->commandStarted(label);
}
void TForm1::linkOpened(const QString& portName, const platform::LineSettings& settings) {
    ui_->btnOpenCom->setEnabled(false);
    session_->linkOpened(portName, settings);
}
void TForm1::receivingStarted() {
    receiveLog()->clearText();
}
void TForm1::linkEnded() {
    ui_->btnOpenCom->setEnabled(true);
}
void TForm1::linkClosed() {
    session_->linkClosed();
}
void TForm1::linkFailed(const kxlink::LinkFailure& failure) {
    session_->linkFailed(failure);
}
void TForm1::outputGivenUp(const kxlink::GivenUpOutput& output) {
    session_->outputGivenUp(output);
}

// --- port ----------------------------------------------------------------------------------

void TForm1::btnOpenComClick() {
    kxlink::PortRequest request;
    request.portName = ui_->ComboBox1->currentText();
    request.baudRate = ui_->ComboBox2->currentText();
    request.byteSize = ui_->ComboBox3->currentText();
    request.parity = parityAtListPosition(ui_->ComboBox4->currentIndex());
    request.stopBits = stopBitsAtListPosition(ui_->ComboBox5->currentIndex());
    session_->operatorOpening(request);
    link_.open(request);
}

void TForm1::BitBtn3Click() {
    session_->operatorClosing();
    link_.close();
}
void TForm1::btnReceiveDataClick() {
    link_.receiverStart();
}
void TForm1::SendByte(std::uint8_t value) {
    link_.sendByte(value);
}

// Reached through the callback given to notifications_ in the constructor; the source value is
// handed on unread.
void TForm1::WMCommNotify(std::uintptr_t source) {
    link_.onNotification(source);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The close steps run at exit too, so no watcher is left waiting on the port.
    repeatTimer_->stop();
    transcript_->mainWindowClosing();
    session_->ending();
    link_.shutDown();
    QWidget::closeEvent(event);
}

// --- commands ------------------------------------------------------------------------------

void TForm1::runCommand(const commands::CommandSpec& spec, const QLineEdit* box) {
    const StatusHold oneStatusPerClick(*statusAnnouncer_);
    commands::runCommand(spec.command, box ? hints_->operatorText(*box) : QString(), *this,
                         platform_.pauser);
    session_->commandEnded();
}

// Works as a toggle. The first tick comes one interval, 200 ms, after the start, and TestCount is
// not reset here, so a restarted test counts on.
void TForm1::BitBtn11Click() {
    if (repeatTimer_->isActive())
        repeatTimer_->stop();
    else
        repeatTimer_->start();
}

void TForm1::Timer1Timer() {
    const StatusHold oneStatusPerTick(*statusAnnouncer_);
    session_->tickStarted(commands::commandLabel(commands::Command::VersionQuery));
    TestCount = commands::repeatTestTick(*this, TestCount);
    session_->commandEnded();
    ui_->Label8->setText(QString::number(TestCount));
}

// --- window's own buttons ------------------------------------------------------------------

void TForm1::BitBtn13Click() {
    sendLog()->clearText();
}
void TForm1::BitBtn12Click() {
    receiveLog()->clearText();
}

void TForm1::BitBtn14Click() {
    openWebAddress(platform_.desktop, platform_.boxes, QString::fromUtf8(maker::kWebAddress));
}

void TForm1::BitBtn16Click() {
    platform_.boxes.simple(QString::fromUtf8(maker::kSupportText), QString());
}

void TForm1::EditEnter(QLineEdit* box) {
    hints_->enter(box);
}

}  // namespace shell
