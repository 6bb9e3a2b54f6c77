/*
 * Builds the wizard window and keeps one step list in line with the convert being edited or run.
 * The constructor puts only the welcome step in the list; LoadAndBuildSteps later replaces what
 * follows it with steps borrowed from a newly made convert, and ChangeDestinationKind rebuilds
 * just the tail behind the destination-kind step. Because the list borrows those steps, they have
 * to leave it before the convert or configuration that owns them is freed. The context moves step
 * frames in and out of the step area, while the left panel shows the group of the current step.
 */
#include "MainForm_Unit.h"

#include "ComponentLocalizer.h"
#include "Installation.h"
#include "UIUtils.h"
#include "UniDACCfgFrames.h"
#include "WaitFrame.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "framework/MainConfigInfo.h"
#include "framework/ShowProcess.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace kelvane {

namespace {

const QString kMainFormSection = QStringLiteral("MainForm");
// The spelling is a lookup key for the language texts, so it has to stay the same as in the
// resource.
const QString kWelcomeSection = QStringLiteral("Welecome");
const QString kApplicationTitle = QStringLiteral("Vantrel");
const QString kWindowCaption = QStringLiteral("Vantrel MySQL to Oracle 2.0");
// Where a dump keeps the configuration it was made with.
const QString kInnerConfigEntry = QStringLiteral("ExportData\\Config\\innerConfig.ccg");
constexpr quint64 kMainFormLanguageHandler = 0x4d61696e466f726d; // "MainForm"

// Left column: inner padding and the label column.
constexpr int kPaddingLeft = 18;
constexpr int kPaddingTop = 30;
constexpr int kLabelWidth = 159;
constexpr int kNameHeight = 20;
constexpr int kDetailHeight = 25;
constexpr int kRunDetailHeight = 18;

CommandFileGeneratorOpener& commandFileGeneratorOpener()
{
    // A function-local static is constructed at first use, so an opener can be installed at any
    // point of the start-up, whatever the order of static initialisation.
    static CommandFileGeneratorOpener opener;
    return opener;
}

QFrame* whitePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    // Without automatic filling a child widget does not paint its palette's window colour, and the
    // white set below would have no effect.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    return panel;
}

QLabel* groupLabel(QWidget* parent, const char* name, int height)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->resize(kLabelWidth, height);
    // TLeftPanel::Layout resizes detail labels to fit wrapped titles; the property keeps the
    // designed height so that it can return to it. Callers may drop the returned pointer, as the
    // parent owns the label and GroupLabel finds it by name.
    label->setProperty("baseHeight", height);
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(text);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// A picture label that answers a left click (the link label and the help icon).
class ClickLabel : public QLabel {
public:
    ClickLabel(QWidget* parent, std::function<void()> onClick)
        : QLabel(parent), m_onClick(std::move(onClick))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        // The click counts only when the button is released inside the label, so dragging off it
        // before the release cancels.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// The first child of the frame, in focus order, that can take the focus.
QWidget* firstFocusable(QWidget* frame)
{
    // The focus chain is a ring through the whole window. The walk therefore ends when it is back
    // at the frame, and candidates outside the frame are passed over. Visibility is tested
    // relative to the frame, which also works while the window itself is still hidden.
    QWidget* candidate = frame->nextInFocusChain();
    while (candidate && candidate != frame) {
        if (frame->isAncestorOf(candidate) && candidate->isEnabled() && candidate->isVisibleTo(frame)
            && candidate->focusPolicy() != Qt::NoFocus)
            return candidate;
        candidate = candidate->nextInFocusChain();
    }
    return nullptr;
}

// Restores the step list's group on every way out.
class GroupScope {
public:
    // Steps are added under the list's current group, so the group is set for the lifetime of this
    // object. It holds a reference and must not outlive the list.
    GroupScope(TUIFarmeList& steps, int group) : m_steps(steps), m_saved(steps.CurrentGroup())
    {
        m_steps.SetCurrentGroup(group);
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;
    ~GroupScope() { m_steps.SetCurrentGroup(m_saved); }
    void Set(int group) { m_steps.SetCurrentGroup(group); }

private:
    TUIFarmeList& m_steps;
    int m_saved;
};

void addAllSteps(TUIFarmeList& steps, TUIFarmeList* from)
{
    // A convert may have no mapping or the mapping no step list; null then adds nothing.
    if (from)
        steps.AddAll(from);
}

} // namespace

void SetCommandFileGeneratorOpener(CommandFileGeneratorOpener opener)
{
    // The opener is replaced, not added to; an empty one leaves Button1 without an action.
    commandFileGeneratorOpener() = std::move(opener);
}

// ---------------------------------------------------------------- TLeftPanel

TLeftPanel::TLeftPanel(TMainForm& form) : m_form(form)
{
    // The labels are looked up by name in the window, so createComponents must have run before.
    // The array index is the group number that steps carry. The welcome group has no detail label,
    // so SetDetail writes into its name label.
    m_groups[0] = {form.GroupLabel("Label_Welecome"), nullptr, true};
    m_groups[1] = {form.GroupLabel("Label_SourceConnect"), form.GroupLabel("Label_SourceDetail"), true};
    m_groups[2] = {form.GroupLabel("Label_DestConnect"), form.GroupLabel("Label_DestDetail"), true};
    m_groups[3] = {form.GroupLabel("Label_Mapping"), form.GroupLabel("Label_MappingDetail"), true};
    m_groups[4] = {form.GroupLabel("Label_Run"), form.GroupLabel("Label_RunDetail"), true};
}

void TLeftPanel::ShowRunGroups()
{
    // Group 0 is left alone, so the welcome line stays visible in both modes.
    for (int i = 1; i <= 3; ++i)
        m_groups[i].Shown = false;
    m_groups[4].Shown = true;
    Layout();
}

void TLeftPanel::ShowSetupGroups()
{
    for (int i = 1; i <= 3; ++i)
        m_groups[i].Shown = true;
    m_groups[4].Shown = false;
    Layout();
}

void TLeftPanel::ShowAllGroups()
{
    for (Group& group : m_groups)
        group.Shown = true;
    Layout();
}

void TLeftPanel::MarkGroup(int group, const QString& detail)
{
    // The group has to be set first, because SetDetail writes to whichever group is current.
    SetCurrentGroup(group);
    SetDetail(detail);
}

void TLeftPanel::SetCurrentGroup(int group)
{
    if (group == m_currentGroup)
        return;
    m_currentGroup = group;
    Layout();
}

void TLeftPanel::SetDetail(const QString& text)
{
    // The number comes from the step, and one outside 0 to 4 would index past the array; such a
    // step has no labels to write to.
    if (m_currentGroup < 0 || m_currentGroup >= kGroupCount)
        return;
    Group& group = m_groups[size_t(m_currentGroup)];
    if (group.Detail)
        group.Detail->setText(QLatin1Char(' ') + text);
    else if (group.Name)
        group.Name->setText(text);
}

bool TLeftPanel::GroupShown(int group) const
{
    return group >= 0 && group < kGroupCount && m_groups[size_t(group)].Shown;
}

void TLeftPanel::Layout()
{
    // Stacks the visible labels from the top; hidden ones take no room. With the set-up groups
    // shown, group 1 current and a detail that fits its 25 pixels, the names stand at 30
    // (welcome), 50 (source), 95 (destination) and 115 (mapping), with the source detail at 70.
    QFont font = m_form.font();
    // The size is derived from the window's font on each call, so the extra point does not add up
    // over repeated layouts.
    font.setPointSize(font.pointSize() + 1);
    int top = kPaddingTop;
    for (int i = 0; i < kGroupCount; ++i) {
        Group& group = m_groups[size_t(i)];
        if (!group.Name)
            continue;
        const bool current = i == m_currentGroup;
        QFont labelFont = font;
        labelFont.setBold(current);
        group.Name->setFont(labelFont);
        group.Name->setVisible(group.Shown);
        if (group.Shown) {
            group.Name->move(kPaddingLeft, top);
            top += group.Name->height();
        }
        if (group.Detail) {
            const bool detailShown = current && group.Shown;
            group.Detail->setFont(labelFont);
            group.Detail->setVisible(detailShown);
            if (detailShown) {
                // A step title longer than the column wraps onto more lines.
                const int baseHeight = group.Detail->property("baseHeight").toInt();
                group.Detail->setWordWrap(true);
                // The height is computed afresh from the base height, so a short title after a
                // wrapped one shrinks the label again. The larger height also moves the groups
                // below down.
                group.Detail->resize(kLabelWidth,
                                     std::max(baseHeight, group.Detail->heightForWidth(kLabelWidth)));
                group.Detail->move(kPaddingLeft, top);
                top += group.Detail->height();
            }
        }
    }
}

// ---------------------------------------------------------------- TMyUIContext

TMyUIContext::TMyUIContext(TMainForm& form) : m_form(form), m_waitFrame(new Twait_Frame) {}

TMyUIContext::~TMyUIContext()
{
    // While shown, the wait frame is a child of the step area and may already have been deleted
    // with it. The QPointer is null in that case, and deleting null does nothing.
    delete m_waitFrame.data();
}

void TMyUIContext::ShowText(const QString& message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, &m_form);
    // Blocks in its own event loop until the user closes the box.
    box.exec();
}

void TMyUIContext::ShowNotice(const QString& message)
{
    ShowText(message);
}

void TMyUIContext::ShowWait(const QString& text)
{
    if (m_waitFrame)
        m_waitFrame->ShowOn(text, m_form.StepArea());
}

void TMyUIContext::HideWait()
{
    if (m_waitFrame)
        m_waitFrame->Hide();
}

QObject* TMyUIContext::HelpImage() const
{
    return m_form.HelpImageLabel();
}

QObject* TMyUIContext::DecorationImage() const
{
    return m_form.DecorationLabel();
}

void TMyUIContext::DetachStepControl(IUIFrame& step)
{
    if (QWidget* frame = ControlWidget(step.Control())) {
        // Without a parent the frame is no longer deleted together with the step area, so the step
        // can be shown again later.
        frame->hide();
        frame->setParent(nullptr);
    }
}

void TMyUIContext::AttachStepControl(IUIFrame& step)
{
    QWidget* frame = ControlWidget(step.Control());
    if (!frame)
        return;
    QWidget* area = m_form.StepArea();
    // Changing the parent hides a widget in Qt, so show() has to follow. The frame is stretched
    // over the whole area, whatever size it was designed with.
    frame->setParent(area);
    frame->setGeometry(0, 0, area->width(), area->height());
    frame->show();
    // A frame without a focusable child leaves the focus where it was.
    if (QWidget* first = firstFocusable(frame))
        first->setFocus(Qt::OtherFocusReason);
    // The decoration and the help icon stay above every step.
    m_form.DecorationLabel()->raise();
}

void TMyUIContext::ApplyButtons(const TWizardButtons& buttons)
{
    m_form.BackButton()->setEnabled(buttons.BackEnabled);
    m_form.NextButton()->setEnabled(buttons.NextEnabled);
    m_form.FinishButton()->setEnabled(buttons.FourthEnabled);
    // The fourth button's caption depends on the step, so it comes with the button state; Localize
    // sets it directly only while no step is current.
    m_form.FinishButton()->setText(buttons.FourthCaption);
}

void TMyUIContext::CloseMainWindow()
{
    // Goes through closeEvent, so the user is still asked unless a stop has already been
    // requested.
    m_form.close();
}

// ---------------------------------------------------------------- TMainForm

TMainForm::TMainForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    // Comes first because the left panel looks its labels up among these widgets and the context
    // hands them out.
    createComponents();

    // The error-file dialog of the error review path.
    m_errorFileDialog = std::make_unique<QFileDialog>();
    m_errorFileDialog->setDefaultSuffix(QStringLiteral("errinfo"));
    m_errorFileDialog->setDirectory(DataFolder());
    m_errorFileDialog->setFileMode(QFileDialog::ExistingFile);
    m_errorFileDialog->setNameFilter(
        DialogFilter(FileFilter(QStringLiteral("errinfo"), QStringLiteral("error.errinfo"))));

    QApplication::setApplicationDisplayName(kApplicationTitle);
    setWindowTitle(kWindowCaption);

    m_leftPanel = std::make_unique<TLeftPanel>(*this);
    // The callback holds this window's pointer, so the destructor removes it under the same key
    // and owner. Localize copes with a context that does not exist yet.
    StringResourceManager().AddLanguageListener(kMainFormLanguageHandler, this, [this] { Localize(); });
    m_context = std::make_unique<TMyUIContext>(*this);

    m_welcomeFrame = new TWelcome_Frame(*this, GlobalRunParam());
    auto welcome = std::make_unique<TEventUIFrame>(MakeFrameControl(m_welcomeFrame),
                                                   QStringLiteral("Title"), nullptr, true);
    welcome->SetTextModule(kMainDataResource);
    welcome->SetTextSection(kWelcomeSection);
    // The welcome frame's owner object is this window (it reaches it as its host).
    TWelcome_Frame* welcomeFrame = m_welcomeFrame;
    welcome->SetOnEnter([welcomeFrame](TEventUIFrame&) { welcomeFrame->Show(); });
    welcome->SetCanBack(false);
    // The plain pointer is taken before release() below passes ownership to the list.
    m_welcomeStep = welcome.get();
    m_leftPanel->ShowSetupGroups();
    TUIFarmeList& steps = m_context->Steps();
    {
        GroupScope group(steps, StepGroup::Welcome);
        steps.Add(welcome.release());
    }

    // Index 0 is the Chinese entry of the combo box; any other index selects English.
    connect(m_comboLanguage, &QComboBox::currentIndexChanged, this, [](int index) {
        StringResourceManager().SetLanguage(index == 0 ? QStringLiteral("CN") : QStringLiteral("EN"));
    });
    Localize();
    // No step is current until showEvent shows step 0, so that nothing is attached to a window
    // that is not yet visible.
    m_context->SetCurrentStep(nullptr);
    m_context->SetStepIndex(0);
}

TMainForm::~TMainForm()
{
    // Goes first, so that no language change can call Localize on a half-destroyed window.
    StringResourceManager().RemoveLanguageListener(kMainFormLanguageHandler, this);
    // The main list borrows the convert's steps: they leave the list before the convert
    // frees them, and the context (with the welcome step) goes before the widgets.
    if (m_context && m_context->Steps().Count() > 1)
        m_context->Steps().DeleteRange(1, m_context->Steps().Count() - 1);
    // The current step may be one of those just removed, and the context must not keep a pointer
    // to it once the convert is freed.
    m_context->SetCurrentStep(nullptr);
    m_convert.reset();
    m_context.reset();
    // The context was given a pointer to the panel in showEvent, so the panel outlives it.
    m_leftPanel.reset();
}

QLabel* TMainForm::GroupLabel(const char* name) const
{
    // Null for an unknown name or before Panel3 exists.
    return m_panel3 ? m_panel3->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

void TMainForm::createComponents()
{
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);

    // 444 less the bar's 41 leaves 403 pixels for the left column and the step area.
    const int topHeight = kClientHeight - kButtonBarHeight;
    m_panel11 = whitePanel(this, "Panel11");
    m_panel11->setGeometry(0, 0, kClientWidth, topHeight);

    m_panel2 = whitePanel(this, "Panel2");
    m_panel2->setGeometry(0, topHeight, kClientWidth, kButtonBarHeight);
    m_panel2->setFrameShape(QFrame::Panel);
    m_panel2->setFrameShadow(QFrame::Sunken);
    m_buttonBack = new QPushButton(m_panel2);
    m_buttonBack->setObjectName(QStringLiteral("Button_Proir"));
    m_buttonBack->setGeometry(343, 6, 75, 25);
    m_buttonNext = new QPushButton(m_panel2);
    m_buttonNext->setObjectName(QStringLiteral("Button_Next"));
    m_buttonNext->setGeometry(435, 6, 75, 25);
    m_buttonNext->setDefault(true);
    m_buttonFinish = new QPushButton(m_panel2);
    m_buttonFinish->setObjectName(QStringLiteral("Button_Finish"));
    m_buttonFinish->setGeometry(528, 6, 75, 25);
    m_comboLanguage = new QComboBox(m_panel2);
    m_comboLanguage->setObjectName(QStringLiteral("ComboBox_Language"));
    m_comboLanguage->setGeometry(88, 8, 100, 22);
    m_comboLanguage->addItems({QStringLiteral("中文"), QStringLiteral("English")});
    {
        const QSignalBlocker blocker(m_comboLanguage);
        m_comboLanguage->setCurrentIndex(1);
    }
    m_comboLanguage->hide();
    m_button1 = new QPushButton(m_panel2);
    m_button1->setObjectName(QStringLiteral("Button1"));
    m_button1->setGeometry(7, 6, 75, 25);
    m_button1->hide();

    m_panel3 = whitePanel(m_panel11, "Panel3");
    m_panel3->setGeometry(0, 0, kLeftColumnWidth, topHeight);
    // Created before the group labels because later siblings lie on top; created after them, the
    // picture would cover the texts.
    m_image1 = new QLabel(m_panel3);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, 0, kLeftColumnWidth, 399);
    m_image1->setPixmap(QPixmap(QStringLiteral(":/images/LeftBackground.png")));
    m_image1->setScaledContents(true);
    groupLabel(m_panel3, "Label_Welecome", kNameHeight);
    groupLabel(m_panel3, "Label_SourceConnect", kNameHeight);
    groupLabel(m_panel3, "Label_SourceDetail", kDetailHeight);
    groupLabel(m_panel3, "Label_DestConnect", kNameHeight);
    groupLabel(m_panel3, "Label_DestDetail", kDetailHeight);
    groupLabel(m_panel3, "Label_Mapping", kNameHeight);
    groupLabel(m_panel3, "Label_MappingDetail", kDetailHeight);
    groupLabel(m_panel3, "Label_Run", kNameHeight);
    groupLabel(m_panel3, "Label_RunDetail", kRunDetailHeight);

    QFont linkFont(QStringLiteral("Tahoma"));
    linkFont.setPixelSize(14);
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    // The grey copy lies one pixel right of and below the blue link label created after it, which
    // gives the link a shadow. Both need the same font, alignment and text.
    m_labelVantrelS = new QLabel(m_panel3);
    m_labelVantrelS->setObjectName(QStringLiteral("Label_VantrelS"));
    m_labelVantrelS->setGeometry(1, 371, kLeftColumnWidth, 20);
    m_labelVantrelS->setAlignment(Qt::AlignCenter);
    m_labelVantrelS->setFont(linkFont);
    QPalette grey = m_labelVantrelS->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    m_labelVantrelS->setPalette(grey);
    // The label shows WebAddress but opens ProductPageAddress, two separate settings. The address
    // is read at the click, not here.
    auto* link = new ClickLabel(m_panel3, [] { OpenInBrowser(ProductPageAddress()); });
    m_labelVantrel = link;
    m_labelVantrel->setObjectName(QStringLiteral("Label_Vantrel"));
    m_labelVantrel->setGeometry(0, 370, kLeftColumnWidth, 20);
    m_labelVantrel->setAlignment(Qt::AlignCenter);
    m_labelVantrel->setFont(linkFont);
    QPalette blue = m_labelVantrel->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_labelVantrel->setPalette(blue);
    m_labelVantrel->setCursor(Qt::PointingHandCursor);

    m_panelFrame = whitePanel(m_panel11, "Panelframe");
    m_panelFrame->setGeometry(kLeftColumnWidth, 0, kClientWidth - kLeftColumnWidth, topHeight);
    m_imageTopRight = new QLabel(m_panelFrame);
    m_imageTopRight->setObjectName(QStringLiteral("Image_TopRight"));
    // The step area is 710 - 177 = 533 wide, which puts the picture at x = 353. The panel's
    // geometry has to be set before its width is used.
    m_imageTopRight->setGeometry(m_panelFrame->width() - 180, 0, 180, 200);
    m_imageTopRight->setPixmap(QPixmap(QStringLiteral(":/images/TopRight.png")));
    m_imageTopRight->setAttribute(Qt::WA_TranslucentBackground);
    // A decoration: clicks go to the step underneath.
    m_imageTopRight->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The page number is read from the label at the click, so a step can change it at any time. A
    // missing property gives page 0.
    m_imageBottomRight = new ClickLabel(m_panelFrame, [this] {
        OpenHelpPage(m_imageBottomRight->property(kHelpTagProperty).toInt());
    });
    m_imageBottomRight->setObjectName(QStringLiteral("Image_BottomRight"));
    // Keeps 8 pixels to the right and 6 below: in an area of 533 by 403 the icon stands at 493,
    // 354.
    m_imageBottomRight->setGeometry(m_panelFrame->width() - 32 - 8, m_panelFrame->height() - 43 - 6,
                                    32, 43);
    m_imageBottomRight->setPixmap(QPixmap(QStringLiteral(":/images/HelpIcon.png")));
    m_imageBottomRight->setCursor(Qt::PointingHandCursor);
    m_imageBottomRight->setAttribute(Qt::WA_TranslucentBackground);
    m_imageBottomRight->hide();

    // m_context is still null while these connections are made. The lambdas read it at the click,
    // when the constructor has long finished.
    connect(m_buttonBack, &QPushButton::clicked, this, [this] { m_context->GoBack(1); });
    connect(m_buttonNext, &QPushButton::clicked, this, [this] { m_context->GoNext(1); });
    connect(m_buttonFinish, &QPushButton::clicked, this, [this] { m_context->FinishOrCancel(); });
    connect(m_button1, &QPushButton::clicked, this, [this] {
        if (commandFileGeneratorOpener())
            commandFileGeneratorOpener()(this, m_image1->pixmap(), m_imageTopRight->pixmap());
    });
}

void TMainForm::Localize()
{
    // Called by the constructor, by the language listener and after each change of steps or
    // destination kind. It must therefore work with or without a convert and with or without a
    // current step.
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);
    LocalizeComponent(this, kMainDataResource, kMainFormSection);
    // The source and destination texts contain a placeholder for the database kind, so they are
    // fetched and formatted again after LocalizeComponent. Their object names serve as the text
    // keys.
    QLabel* source = GroupLabel("Label_SourceConnect");
    source->setText(FormatText(GetText(kMainDataResource, kMainFormSection, source->objectName()),
                               {SourceKindName()}));
    QLabel* dest = GroupLabel("Label_DestConnect");
    dest->setText(FormatText(GetText(kMainDataResource, kMainFormSection, dest->objectName()),
                             {DestinationKindName()}));
    m_labelVantrel->setText(WebAddress());
    m_labelVantrelS->setText(WebAddress());
    m_imageTopRight->raise();
    if (m_context && m_context->CurrentStep()) {
        m_context->UpdateButtons();
        // The current step's title goes back into its group after the texts changed.
        const IUIFrame* step = m_context->CurrentStep();
        // The left panel is known to the context only after the first show; a step with a negative
        // group has no label.
        if (step->Group() >= 0 && m_context->LeftPanel())
            m_leftPanel->SetDetail(step->Title());
    } else {
        m_buttonFinish->setText(GetText(kMainDataResource, kMainFormSection, QStringLiteral("Button_Cancel")));
    }
    // Comes last, because new texts and another font can change how many lines a detail label
    // needs.
    m_leftPanel->Layout();
}

QString TMainForm::SourceKindName() const
{
    // The qualification is required: inside the class the plain name finds this member, not the
    // free function. Until LoadAndBuildSteps has made a convert, the argument is null.
    return kelvane::SourceKindName(m_convert.get());
}

QString TMainForm::DestinationKindName() const
{
    return kelvane::DestinationKindName(m_convert.get());
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt can send the event again, for example after hiding and showing; starting at step 0 a
    // second time would throw the user back to the beginning.
    if (m_shown)
        return;
    m_shown = true;
    // Centres on the part of the screen not taken by task bars. For an available area of 1920 by
    // 1040 at the origin the centres are (959, 519) and (354, 221), so the window moves to (605,
    // 298).
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // The left panel is handed over before the first step is shown, so that the welcome
    // group is marked from the start.
    m_context->SetLeftPanel(m_leftPanel.get());
    m_context->ShowStep(0);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Once a stop is requested the window closes without a question, so a confirmed exit is not
    // asked about twice.
    if (StopRequested()) {
        event->accept();
        return;
    }
    if (AskYesNo(GetText(kMainDataResource, QStringLiteral("global"), QStringLiteral("exitapp")))) {
        RequestStop();
        event->accept();
    } else {
        event->ignore();
    }
}

std::unique_ptr<IUIFrame> TMainForm::makeDestKindStep()
{
    // Both callbacks use this window, and the name is asked for when needed because the convert
    // can change. The step sits in the context's list, which is destroyed before the window.
    return CreateDestKindStep([this] { return DestinationKindName(); },
                              [this](const QString& kind) { return ChangeDestinationKind(kind); });
}

// Needs m_convert to be set. The order source, kind step, destination, mapping is also what
// ChangeDestinationKind relies on: it discards everything behind the kind step as belonging to the
// old destination or the mapping. The list owns the kind step, while the others stay with the
// convert.
void TMainForm::addSetupSteps(TUIFarmeList& steps)
{
    GroupScope group(steps, StepGroup::Source);
    if (IDBConectConfig* source = m_convert->SourceConfig())
        addAllSteps(steps, &source->Steps());
    group.Set(StepGroup::Destination);
    std::unique_ptr<IUIFrame> kindStep = makeDestKindStep();
    m_destKindStep = kindStep.get();
    steps.Add(kindStep.release());
    if (IDBConectConfig* dest = m_convert->DestConfig())
        addAllSteps(steps, &dest->Steps());
    group.Set(StepGroup::Mapping);
    if (IConvertMapping* mapping = m_convert->Mapping())
        addAllSteps(steps, mapping->Steps());
}

void TMainForm::LoadAndBuildSteps(int operation, const QString& configFile, const QString& dumpFile)
{
    // DeleteRange takes the first and last index, both included: with six steps, 1 to 5 go and
    // only the welcome step stays. If loading fails further down, the window is left with that
    // step and no convert.
    TUIFarmeList& steps = m_context->Steps();
    // 1. Everything after the welcome step goes, then the convert that owned it.
    if (steps.Count() > 1)
        steps.DeleteRange(1, steps.Count() - 1);
    // The step it pointed to has just been deleted with the range.
    m_destKindStep = nullptr;
    m_convert.reset();

    // 2. The convert: from the dump's configuration, the configuration file or new.
    TMainConfigInfo& configInfo = m_context->ConfigInfo();
    // Kept local until it is fully loaded, so an exception on the way does not leave a half-filled
    // convert in m_convert.
    std::unique_ptr<IDBConvert> convert;
    // An empty path and a path to a missing file are treated alike: outside an import, both lead
    // to a new configuration.
    const bool configExists = !configFile.isEmpty() && QFileInfo(configFile).isFile();
    if (operation == int(TOperation::Import)) {
        // An import uses the configuration stored in the dump, not the one in the file. A missing
        // entry, an unreadable one and an unknown convert name all raise detail code 2; failures
        // outside an import raise 1.
        const std::optional<QByteArray> inner = ReadZipEntry(dumpFile, kInnerConfigEntry);
        if (!inner)
            RaiseCodeError(1000, 2);
        // QBuffer accepts new data only while it is closed, so setData has to come before open.
        QBuffer buffer;
        buffer.setData(*inner);
        buffer.open(QIODevice::ReadOnly);
        if (!configInfo.LoadFromStream(buffer))
            RaiseCodeError(1000, 2);
        convert = ConvertManager().CreateConvert(configInfo.ConvertName);
        if (!convert)
            RaiseCodeError(1000, 2);
        convert->LoadFromStore(configInfo.Store);
        // The file, when there is one, supplies only passwords here; the other settings remain
        // those of the dump.
        if (configExists)
            TakePasswordsFromConfigFile(*convert, configInfo.GUID, configFile);
    } else if (configExists) {
        if (!configInfo.LoadFromFile(configFile))
            RaiseCodeError(1000, 1);
        convert = ConvertManager().CreateConvert(configInfo.ConvertName);
        if (!convert)
            RaiseCodeError(1000, 1);
        convert->LoadFromStore(configInfo.Store);
    } else {
        convert = ConvertManager().CreateConvert(kCopyConvertName);
        if (!convert)
            RaiseCodeError(1000, 1);
        // A new configuration: nothing of a file loaded before (its identifier above
        // all) may pass into it.
        configInfo.Store.Clear();
        configInfo.GUID.clear();
        configInfo.ConvertVersion = 0;
        configInfo.ConvertName = kCopyConvertName;
    }
    m_convert = std::move(convert);

    if (operation == int(TOperation::Modify)) {
        // 3. The set-up steps.
        if (IUIFrame* initStep = m_convert->GetInitStep()) {
            // A convert with its own first step gets just that step for now. No destination-kind
            // step exists then, and ChangeDestinationKind answers false.
            GroupScope group(steps, StepGroup::Welcome);
            steps.Add(initStep);
        } else {
            addSetupSteps(steps);
        }
        m_leftPanel->ShowSetupGroups();
    } else {
        // 4. The run step of a saved configuration.
        GroupScope group(steps, StepGroup::Run);
        // The run step alone follows the welcome step, so the set-up groups are hidden.
        m_leftPanel->ShowRunGroups();
        m_convert->AddRunStep(m_convert.get(), operation, dumpFile, steps);
    }
    // The kind names in the left column come from the convert, so the texts are refreshed only
    // after it is in place.
    Localize();
}

bool TMainForm::ChangeDestinationKind(const QString& kindName)
{
    TUIFarmeList& steps = m_context->Steps();
    // -1 when there is no kind step, which ends the call below without any change.
    const qsizetype kindIndex = m_destKindStep ? steps.IndexOf(m_destKindStep) : -1;
    if (!m_convert || kindIndex < 0)
        return false;
    const IDBConectConfig* current = m_convert->DestConfig();
    // The comparison ignores case, so "ORACLE" and "Oracle" are the same kind. Choosing the
    // current kind again keeps the configuration and what was entered in it.
    if (current && DBKindName(current->Kind()).compare(kindName, Qt::CaseInsensitive) == 0)
        return true;

    // Made before anything is removed: when the kind is unknown, the exception leaves the old
    // destination and its steps as they were.
    std::unique_ptr<IDBConectConfig> config = ConvertManager().CreateConnectConfig(kindName);
    if (!config)
        throw EKelvaneError(
            QStringLiteral("No connection configuration can be made for the kind \"%1\"").arg(kindName));
    // The steps after this one belong to the old destination and to the mapping; they
    // leave the list before the old configuration (and its steps) is freed.
    if (kindIndex + 1 < steps.Count())
        steps.DeleteRange(kindIndex + 1, steps.Count() - 1);
    // The mapping itself is kept, but its connections were opened for the old destination, so they
    // are closed before that configuration is replaced. Other mapping types are left alone.
    if (auto* mapping = dynamic_cast<TCopyMapping*>(m_convert->Mapping()))
        mapping->CloseConnections();
    m_convert->SetDestConfig(std::move(config));

    // Rebuilds the tail in the same order as addSetupSteps. The kind step stays at its index, so
    // the wizard's current position remains valid.
    GroupScope group(steps, StepGroup::Destination);
    addAllSteps(steps, &m_convert->DestConfig()->Steps());
    group.Set(StepGroup::Mapping);
    addAllSteps(steps, m_convert->Mapping() ? m_convert->Mapping()->Steps() : nullptr);
    // The destination label names the kind, which has just changed.
    Localize();
    return true;
}

} // namespace kelvane
