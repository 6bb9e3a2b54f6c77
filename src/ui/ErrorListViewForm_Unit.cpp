/*
 * Review window for the errors a conversion recorded: it lists them by table or singly, shows the
 * message, statement and row of the selected one, and lets the user correct the row and write it
 * again. RebuildList fills the list box, ShowItem routes a row to showEntry or showGroup, and
 * showEntry has one editor per field filled. The row actions read those editors through
 * checkEditors and correctedRow; they need a convert and a destination connection, from the caller
 * or from LoadConfiguration. m_currentEntry points into the error list, so it is reset before the
 * list is saved, paged or rebuilt.
 */
#include "ErrorListViewForm_Unit.h"

#include "ActionMessages.h"
#include "ComponentLocalizer.h"
#include "EditSQLAndRun_Unit.h"
#include "StepFrame.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/DBConvertInterface.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

using R = TReadDataFieldType;

const QString kSection = QStringLiteral("ErrorListViewForm");
constexpr quint64 kLanguageHandlerId = 0x4572724c69737456; // "ErrListV"

// What a list box item refers to: a group or an entry of the error list, by position.
constexpr int kItemKindRole = Qt::UserRole;
// The position is only good for the part of the error list that was loaded when the item was made.
// RebuildList therefore makes all items anew after paging or saving.
constexpr int kItemIndexRole = Qt::UserRole + 1;
constexpr int kGroupItem = 0;
constexpr int kEntryItem = 1;

// The hidden templates of the row editors inside the scroll box, and the scroll box's
// width as designed (the margin between it and the editors is kept when it resizes).
constexpr int kTemplateLabelLeft = 8;
constexpr int kTemplateLabelTop = 13;
constexpr int kTemplateLabelWidth = 80;
constexpr int kTemplateLabelHeight = 16;
constexpr int kTemplateEditLeft = 96;
constexpr int kTemplateEditTop = 10;
constexpr int kTemplateEditWidth = 353;
constexpr int kTemplateEditHeight = 21;
constexpr int kTemplateMemoHeight = 81;
constexpr int kEditorSpacing = 20;
constexpr int kDesignScrollBoxWidth = 481;

const QColor kRejectedFieldColour(128, 128, 0); // olive

bool IsQuoteChar(QChar c)
{
    return c == u'\'' || c == u'"' || c == u'`';
}

// The characters that end an unquoted parameter name. ReplaceSQLParameters stops at one of them
// and copies it to the result, so the punctuation around a parameter survives.
bool EndsParameterName(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u' ' || c == u')' || c == u',' || c == u';';
}

// The literal that stands for a parameter name: the field whose number is the name
// without its leading "p"; empty text for any other name.
QString ParameterLiteral(QString name, const IReadDataRecord& record, int dbKind)
{
    // A single leading "p" is dropped: "p3" and "3" both mean field 3, while "pp3" leaves "p3",
    // which is no number and gives empty text.
    if (name.startsWith(u'p') || name.startsWith(u'P'))
        name.remove(0, 1);
    bool ok = false;
    const int n = name.toInt(&ok);
    // Field numbers start at 0. For a record of 4 fields p0 to p3 are accepted; p4 would read past
    // the last field and gives empty text instead.
    if (!ok || n < 0 || n >= record.FieldCount())
        return QString();
    return SqlLiteral(*record.Fields(n), dbKind);
}

// A 64-bit integer text: leading blanks and a sign allowed, nothing after the digits.
bool IsInt64Text(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    const QStringView rest = QStringView(text).mid(i);
    // toLongLong ignores white space at both ends, so trailing blanks have to be refused here: "
    // 42" passes, "42 " does not, and a text of blanks only is empty by now and fails too.
    if (rest.isEmpty() || rest.back().isSpace())
        return false;
    // The conversion also enforces the range: 9223372036854775807 is accepted, one more sets ok to
    // false.
    bool ok = false;
    (void)rest.toLongLong(&ok, 10);
    return ok;
}

bool IsValidText(R type, const QString& text)
{
    // The three fractional types share one check, as do date-time and timestamp. A type without a
    // case of its own accepts any text, so a new typed value needs a case here to be checked at
    // all.
    switch (type) {
    case R::rftInteger:
        return IsIntegerText(text);
    case R::rftInt64:
        return IsInt64Text(text);
    case R::rftExtended:
    case R::rftFloat:
    case R::rftBCD:
        return IsFloatText(text);
    case R::rftBoolean:
        return IsBoolText(text);
    case R::rftDate:
        return IsDateText(text);
    case R::rftTime:
        return IsTimeText(text);
    case R::rftDateTime:
    case R::rttTimeStamp:
        return IsDateTimeText(text);
    default:
        return true;
    }
}

// rftInteger to rttTimeStamp: the types whose text is checked and whose blank editor
// keeps a NULL value.
bool IsTypedValue(R type)
{
    // A range over the enumerators, so it depends on their order in TReadDataFieldType. An
    // enumerator inserted between the two bounds is treated as typed at once, in checkEditors as
    // well as in applyEditors.
    return type >= R::rftInteger && type <= R::rttTimeStamp;
}

bool IsEditableType(R type)
{
    // Also depends on the enumerators' order, with the memo type named separately. A type that
    // fails this test gets a read-only editor; checkEditors and applyEditors skip those, so the
    // recorded value of such a field goes unchanged into the corrected row.
    return (type >= R::rftString && type <= R::rttTimeStamp) || type == R::rftMemo;
}

bool IsMemoType(R type)
{
    return type == R::rftMemo || type == R::rftBlob;
}

QString DisplayLines(const LineList& lines)
{
    return lines.lines().join(u'\n');
}

QString MetadataText(const IFieldMetadataList* metadata)
{
    // A null pointer and any other implementation of the interface both fail the cast and show as
    // empty text.
    const auto* list = dynamic_cast<const TFieldMetadataList*>(metadata);
    if (!list)
        return QString();
    QString text = list->ToString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QToolButton* NewToolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    // SP_CustomBase serves as the mark for "no picture"; the paging buttons pass it and carry a
    // text such as "<<" instead.
    if (icon != QStyle::SP_CustomBase)
        button->setIcon(parent->style()->standardIcon(icon));
    return button;
}

QPlainTextEdit* NewMemo(QWidget* parent, const char* name, bool wrap)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    return memo;
}

QLabel* NewLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QGroupBox* NewGroupBox(QWidget* parent, const char* name)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The run-wide time-suffix option is off while the window is open.
class TimeSuffixOff {
public:
    // Scope guard for a global option: the destructor puts the saved value back however the scope
    // is left, by an exception too. Copying is disabled because a second object would restore the
    // value a second time, possibly after someone else had changed it.
    TimeSuffixOff() : m_saved(DBOption().UseTimeSuffix) { DBOption().UseTimeSuffix = false; }
    ~TimeSuffixOff() { DBOption().UseTimeSuffix = m_saved; }
    TimeSuffixOff(const TimeSuffixOff&) = delete;
    TimeSuffixOff& operator=(const TimeSuffixOff&) = delete;

private:
    bool m_saved;
};

} // namespace

// ================================================================ parameters

QString ReplaceSQLParameters(const QString& sql, const IReadDataRecord& record, int dbKind)
{
    // One pass from left to right that copies everything except parameters. For "VALUES (:p0,
    // 'a:b')" the result is "VALUES (", a line break, the literal of field 0 and then ", 'a:b')":
    // the second colon stands inside quotes and is copied like any other character.
    QString result;
    result.reserve(sql.size() + 64);
    bool inQuotes = false;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        // Every quote character flips the same flag. A doubled quote inside a literal, as in
        // 'it''s', flips it twice and so leaves the scan inside the literal.
        if (IsQuoteChar(c)) {
            inQuotes = !inQuotes;
            result += c;
            ++i;
            continue;
        }
        if (c != u':' || inQuotes) {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < n && sql.at(i + 1) == u':') {
            result += u':'; // "::" stands for one colon
            i += 2;
            continue;
        }
        // A parameter: its name runs to a delimiter outside quotes, or to the end.
        const qsizetype start = i + 1;
        // The scan keeps the quote state up to date while it looks for the end of the name,
        // because delimiters between quotes belong to the name and because the outer loop goes on
        // with the same flag afterwards.
        qsizetype end = start;
        while (end < n) {
            const QChar d = sql.at(end);
            if (IsQuoteChar(d))
                inQuotes = !inQuotes;
            else if (!inQuotes && EndsParameterName(d))
                break;
            ++end;
        }
        QString name = sql.mid(start, end - start);
        // A quoted name loses its quotes before the lookup, so :"p2" and :p2 both yield field 2.
        if (!name.isEmpty() && IsQuoteChar(name.front())) {
            const QChar quote = name.front();
            name.remove(0, 1);
            if (name.endsWith(quote))
                name.chop(1);
        }
        // Each replacement starts on a new line. A name that ParameterLiteral does not know
        // contributes this line break and nothing else.
        result += QStringLiteral("\r\n");
        result += ParameterLiteral(name, record, dbKind);
        // The scan stops only at a character from EndsParameterName, which is neither a quote nor
        // a colon, so copying it unexamined loses no state. A parameter at the very end of the
        // text has no delimiter, and the loop finishes with i equal to n.
        if (end < n) {
            result += sql.at(end); // the delimiter is copied, not examined
            ++end;
        }
        i = end;
    }
    return result;
}

// ================================================================ the hook

void ShowErrorList(TErrInfoList* errorList, IDBConvert* convert)
{
    // Without a list there is nothing to review: no window appears and the global option is left
    // alone.
    if (!errorList)
        return;
    // Declared before the form and hence destroyed after it: the suffix stays off until the
    // window, including its destructor, is finished.
    const TimeSuffixOff noSuffix;
    TErrorListView_Form form(errorList, convert);
    form.exec();
    // A convert the window loaded is freed with it.
}

void InstallErrorListHook()
{
    // The hook adapts the reference to the pointer ShowErrorList takes. The window is modal, so
    // whoever calls the hook waits until the user has closed it.
    SetErrorReviewHook([](TErrInfoList& errors, IDBConvert* convert) { ShowErrorList(&errors, convert); });
}

// ================================================================ the window

TErrorListView_Form::TErrorListView_Form(TErrInfoList* errorList, IDBConvert* convert,
                                         QWidget* parent)
    : QDialog(parent), m_errorList(errorList), m_convert(convert), m_ownsConvert(convert == nullptr)
{
    setObjectName(QStringLiteral("ErrorListView_Form"));
    // The catalogue section has no caption: the window keeps its own.
    setWindowTitle(QStringLiteral("ErrorListView_Form"));
    resize(kClientWidth, kClientHeight);
    if (!parent) {
        if (const QScreen* screen = QApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // Has to come before the rest of the constructor: the button state, the texts and the language
    // listener all work on the widgets made here.
    createComponents();

    // The connection is only created at this point. requireConfiguration opens it if needed when
    // the first row action asks for it, so merely looking at the errors does not depend on a
    // reachable database.
    if (m_convert && m_convert->DestConfig())
        m_destConnection = m_convert->DestConfig()->CreateConnection();
    // A caller's convert cannot be exchanged for another one. Without it the button stays enabled
    // even after a file has been loaded, so the user can go on to choose a different
    // configuration.
    m_buttonConfig->setEnabled(m_convert == nullptr);

    m_configDialog = std::make_unique<QFileDialog>(this);
    m_configDialog->setFileMode(QFileDialog::ExistingFile);
    m_configDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_configDialog->setDefaultSuffix(QStringLiteral("VTcfg"));
    m_configDialog->setNameFilter(DialogFilter(FileFilter(QStringLiteral("config"), QStringLiteral(".VTcfg"))));
    m_configDialog->setDirectory(DataFolder());

    // The list is rebuilt as well as the captions, since its items and the counters are formatted
    // with texts of the catalogue. The callback uses this window's widgets, which is why the
    // destructor has to remove it.
    StringResourceManager().AddLanguageListener(kLanguageHandlerId, this, [this] {
        applyTexts();
        if (m_errorList)
            RebuildList();
    });
    applyTexts();
}

TErrorListView_Form::~TErrorListView_Form()
{
    // Done first, so that a language change can no longer call into a window that is being taken
    // down.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
    // The editors go before their parent, the scroll box's content.
    clearEditors();
}

// Builds the fixed part of the window once; the editors of a row are added later by buildEditors.
// The signals are connected at the end, when every widget their handlers touch exists.
void TErrorListView_Form::createComponents()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // ---- top panel: counts and paging
    m_topPanel = new QFrame(this);
    m_topPanel->setObjectName(QStringLiteral("Panel1"));
    m_topPanel->setFixedHeight(65);
    m_topPanel->setAutoFillBackground(true);
    QPalette white = m_topPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_topPanel->setPalette(white);
    auto* top = new QHBoxLayout(m_topPanel);
    top->setContentsMargins(8, 0, 8, 0);
    m_labelErrorCount = NewLabel(m_topPanel, "Label_ErrorCount");
    m_labelErrorCount->setFixedWidth(228);
    m_labelErrorCount->setAlignment(Qt::AlignCenter);
    QFont countFont = m_labelErrorCount->font();
    countFont.setBold(true);
    m_labelErrorCount->setFont(countFont);
    top->addWidget(m_labelErrorCount);
    auto* paging = new QWidget(m_topPanel);
    paging->setObjectName(QStringLiteral("Panel_Paging"));
    auto* pagingLayout = new QHBoxLayout(paging);
    pagingLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonFirst = NewToolButton(paging, "SpeedButton_First", QStyle::SP_CustomBase);
    m_buttonPrior = NewToolButton(paging, "SpeedButton_Prior", QStyle::SP_CustomBase);
    m_buttonNext = NewToolButton(paging, "SpeedButton_Next", QStyle::SP_CustomBase);
    m_buttonLast = NewToolButton(paging, "SpeedButton_Last", QStyle::SP_CustomBase);
    m_buttonFirst->setText(QStringLiteral("<<"));
    m_buttonPrior->setText(QStringLiteral("<"));
    m_buttonNext->setText(QStringLiteral(">"));
    m_buttonLast->setText(QStringLiteral(">>"));
    for (QToolButton* button : {m_buttonFirst, m_buttonPrior, m_buttonNext, m_buttonLast}) {
        button->setAutoRaise(false);
        button->setFixedSize(32, 26);
        pagingLayout->addWidget(button);
    }
    top->addWidget(paging);
    m_labelNowFileInfo = NewLabel(m_topPanel, "Label_NowFileInfo");
    m_labelNowFileInfo->setFixedWidth(189);
    m_labelNowFileInfo->setAlignment(Qt::AlignCenter);
    top->addWidget(m_labelNowFileInfo);
    top->addStretch();
    root->addWidget(m_topPanel);

    // Tight margins: the record editors need the scroll box's designed width.
    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(2, 2, 2, 0);
    middle->setSpacing(2);

    // ---- left panel: the list
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("Panel_Left"));
    left->setFixedWidth(249);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* listTools = new QWidget(left);
    listTools->setObjectName(QStringLiteral("ToolBar1"));
    auto* listToolsLayout = new QHBoxLayout(listTools);
    listToolsLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonOpen = NewToolButton(listTools, "SpeedButton_Open", QStyle::SP_FileDialogContentsView);
    m_buttonUp = NewToolButton(listTools, "SpeedButton_up", QStyle::SP_FileDialogToParent);
    listToolsLayout->addWidget(m_buttonOpen);
    listToolsLayout->addWidget(m_buttonUp);
    listToolsLayout->addStretch();
    leftLayout->addWidget(listTools);
    m_listBox = new QListWidget(left);
    m_listBox->setObjectName(QStringLiteral("ListBox1"));
    // Return and Enter in the list are handled by eventFilter, which opens the selected item.
    m_listBox->installEventFilter(this);
    leftLayout->addWidget(m_listBox, 1);
    middle->addWidget(left);

    // ---- right: the two pages
    m_pageControl = new QTabWidget(this);
    m_pageControl->setObjectName(QStringLiteral("PageControl1"));

    m_tabTableInfo = new QWidget();
    m_tabTableInfo->setObjectName(QStringLiteral("TabSheet_TableInfo"));
    auto* tableLayout = new QVBoxLayout(m_tabTableInfo);
    auto* tableGrid = new QGridLayout();
    tableGrid->addWidget(NewLabel(m_tabTableInfo, "Label_GroupName"), 0, 0, Qt::AlignRight);
    m_groupNameValue = NewLabel(m_tabTableInfo, "Label_GroupNameValue");
    tableGrid->addWidget(m_groupNameValue, 0, 1);
    tableGrid->addWidget(NewLabel(m_tabTableInfo, "Label_DestTableName"), 1, 0, Qt::AlignRight);
    m_destTableNameValue = NewLabel(m_tabTableInfo, "Label_DestTableNameValue");
    tableGrid->addWidget(m_destTableNameValue, 1, 1);
    tableGrid->addWidget(NewLabel(m_tabTableInfo, "Label_GroupErrorCount"), 2, 0, Qt::AlignRight);
    m_groupErrorCountValue = NewLabel(m_tabTableInfo, "Label_GroupErrorCountValue");
    tableGrid->addWidget(m_groupErrorCountValue, 2, 1);
    tableGrid->setColumnStretch(1, 1);
    tableLayout->addLayout(tableGrid);
    QGroupBox* mapping = NewGroupBox(m_tabTableInfo, "GroupBox_Mapping");
    auto* mappingLayout = new QVBoxLayout(mapping);
    m_memoMapping = NewMemo(mapping, "Memo_Mapping", true);
    mappingLayout->addWidget(m_memoMapping);
    tableLayout->addWidget(mapping, 1);
    QGroupBox* metadata = NewGroupBox(m_tabTableInfo, "GroupBox_MetaData");
    metadata->setFixedHeight(192);
    auto* metadataLayout = new QVBoxLayout(metadata);
    m_memoMetaData = NewMemo(metadata, "Memo_MetaData", false);
    metadataLayout->addWidget(m_memoMetaData);
    tableLayout->addWidget(metadata);
    // The order of the two tabs matters: showGroup and showEvent select this page as number 0,
    // showEntry selects the error page as number 1.
    m_pageControl->addTab(m_tabTableInfo, QString());

    m_tabErrorInfo = new QWidget();
    m_tabErrorInfo->setObjectName(QStringLiteral("TabSheet_ErrorInfo"));
    auto* errorLayout = new QVBoxLayout(m_tabErrorInfo);
    errorLayout->setContentsMargins(2, 2, 2, 2);
    errorLayout->setSpacing(2);
    QGroupBox* errorInfo = NewGroupBox(m_tabErrorInfo, "GroupBox_ErrorInfo");
    errorInfo->setFixedHeight(90);
    auto* errorInfoLayout = new QVBoxLayout(errorInfo);
    errorInfoLayout->setContentsMargins(4, 2, 4, 4);
    errorInfoLayout->setSpacing(2);
    m_panel10 = new QFrame(errorInfo);
    m_panel10->setObjectName(QStringLiteral("Panel10"));
    auto* panel10Layout = new QHBoxLayout(m_panel10);
    panel10Layout->setContentsMargins(0, 0, 0, 0);
    m_labelDBType = NewLabel(m_panel10, "Label_DBType");
    m_labelErrorCode = NewLabel(m_panel10, "Label_ErrorCode");
    panel10Layout->addWidget(m_labelDBType);
    panel10Layout->addWidget(m_labelErrorCode);
    panel10Layout->addStretch();
    errorInfoLayout->addWidget(m_panel10);
    m_memoErrorMsg = NewMemo(errorInfo, "Memo_ErrorMsg", true);
    errorInfoLayout->addWidget(m_memoErrorMsg, 1);
    errorLayout->addWidget(errorInfo);
    QGroupBox* sql = NewGroupBox(m_tabErrorInfo, "GroupBox_SQL");
    sql->setFixedHeight(105);
    auto* sqlLayout = new QVBoxLayout(sql);
    sqlLayout->setContentsMargins(4, 2, 4, 4);
    m_memoSQL = NewMemo(sql, "Memo_SQL", true);
    sqlLayout->addWidget(m_memoSQL);
    errorLayout->addWidget(sql);
    QGroupBox* record = NewGroupBox(m_tabErrorInfo, "GroupBox_record");
    auto* recordLayout = new QVBoxLayout(record);
    recordLayout->setContentsMargins(2, 2, 2, 2);
    recordLayout->setSpacing(2);
    auto* recordTools = new QWidget(record);
    recordTools->setObjectName(QStringLiteral("ToolBar2"));
    auto* recordToolsLayout = new QHBoxLayout(recordTools);
    recordToolsLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonCheckField = NewToolButton(recordTools, "SpeedButton_checkField", QStyle::SP_DialogApplyButton);
    m_buttonReExecute = NewToolButton(recordTools, "SpeedButton_reExecute", QStyle::SP_BrowserReload);
    m_buttonRunSQL = NewToolButton(recordTools, "SpeedButton_RunSQL", QStyle::SP_MediaPlay);
    for (QToolButton* button : {m_buttonCheckField, m_buttonReExecute, m_buttonRunSQL}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        recordToolsLayout->addWidget(button);
    }
    recordToolsLayout->addStretch();
    m_labelState = NewLabel(recordTools, "Label_state");
    m_labelState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette blue = m_labelState->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    m_labelState->setPalette(blue);
    recordToolsLayout->addWidget(m_labelState);
    recordLayout->addWidget(recordTools);

    m_scrollBox = new QScrollArea(record);
    m_scrollBox->setObjectName(QStringLiteral("ScrollBox_Record"));
    // The scroll area must not resize its content: the editors are placed by coordinates without a
    // layout, and fitEditorWidths sets the content's size itself.
    m_scrollBox->setWidgetResizable(false);
    m_recordContent = new QWidget();
    m_recordContent->setObjectName(QStringLiteral("ScrollBox_RecordContent"));
    m_templateLabel = NewLabel(m_recordContent, "Label_Reocrd");
    m_templateLabel->setGeometry(kTemplateLabelLeft, kTemplateLabelTop, kTemplateLabelWidth,
                                 kTemplateLabelHeight);
    m_templateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_templateLabel->hide();
    auto* templateEdit = new QLineEdit(m_recordContent);
    templateEdit->setObjectName(QStringLiteral("Edit_Record"));
    templateEdit->setGeometry(kTemplateEditLeft, kTemplateEditTop, kTemplateEditWidth,
                              kTemplateEditHeight);
    templateEdit->hide();
    m_templateEdit = templateEdit;
    QPlainTextEdit* templateMemo = NewMemo(m_recordContent, "Memo_Record", false);
    // NewMemo makes read-only memos for the display fields; this one is the pattern for an editor.
    templateMemo->setReadOnly(false);
    templateMemo->setGeometry(kTemplateEditLeft, kTemplateEditTop, kTemplateEditWidth,
                              kTemplateMemoHeight);
    templateMemo->hide();
    m_templateMemo = templateMemo;
    m_recordContent->resize(kDesignScrollBoxWidth, kTemplateEditTop);
    m_scrollBox->setWidget(m_recordContent);
    // Given its designed size explicitly because the margin is measured on the next line, before
    // the layout has had a chance to resize it. The margin comes to 481 - 353 = 128.
    m_scrollBox->resize(kDesignScrollBoxWidth, 200);
    m_widthMargin = m_scrollBox->width() - m_templateEdit->width();
    // The viewport is watched, not the scroll area: its width is what remains beside the vertical
    // scroll bar, and it also changes when that bar appears or goes.
    m_scrollBox->viewport()->installEventFilter(this);
    recordLayout->addWidget(m_scrollBox, 1);
    errorLayout->addWidget(record, 1);
    m_pageControl->addTab(m_tabErrorInfo, QString());
    middle->addWidget(m_pageControl, 1);
    root->addLayout(middle, 1);

    // ---- bottom panel
    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("Panel_Bottom"));
    bottom->setFixedHeight(41);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 4, 8, 4);
    bottomLayout->addStretch();
    m_buttonConfig = new QPushButton(bottom);
    m_buttonConfig->setObjectName(QStringLiteral("Button_Config"));
    m_buttonConfig->setFixedWidth(120);
    m_buttonClose = new QPushButton(bottom);
    m_buttonClose->setObjectName(QStringLiteral("Button_Close"));
    m_buttonClose->setFixedWidth(120);
    // In a dialog Qt would otherwise make one of these buttons respond to Enter, and typing Enter
    // in a line editor of the row could close the window.
    for (QPushButton* button : {m_buttonConfig, m_buttonClose})
        button->setAutoDefault(false);
    bottomLayout->addWidget(m_buttonConfig);
    bottomLayout->addWidget(m_buttonClose);
    root->addWidget(bottom);

    // ---- actions
    connect(m_listBox, &QListWidget::currentRowChanged, this, [this](int row) { ShowItem(row); });
    // Clicking the row that is already current emits no currentRowChanged; this connection shows
    // it again all the same. A click on another row runs ShowItem twice, which is harmless because
    // it only displays.
    connect(m_listBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowItem(m_listBox->row(item)); });
    connect(m_listBox, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
    connect(m_buttonOpen, &QToolButton::clicked, this, [this] { OpenSelected(); });
    connect(m_buttonUp, &QToolButton::clicked, this, [this] { ShowTableView(); });
    connect(m_buttonFirst, &QToolButton::clicked, this, [this] { guarded(&TErrorListView_Form::ShowFirstFile); });
    connect(m_buttonPrior, &QToolButton::clicked, this, [this] { guarded(&TErrorListView_Form::ShowPriorFile); });
    connect(m_buttonNext, &QToolButton::clicked, this, [this] { guarded(&TErrorListView_Form::ShowNextFile); });
    connect(m_buttonLast, &QToolButton::clicked, this, [this] { guarded(&TErrorListView_Form::ShowLastFile); });
    connect(m_buttonReExecute, &QToolButton::clicked, this, [this] { guarded(&TErrorListView_Form::Reexecute); });
    connect(m_buttonRunSQL, &QToolButton::clicked, this, [this] { guarded(&TErrorListView_Form::RunSQL); });
    connect(m_buttonCheckField, &QToolButton::clicked, this, [this] { guarded(&TErrorListView_Form::CheckFields); });
    connect(m_buttonConfig, &QPushButton::clicked, this, [this] { guarded(&TErrorListView_Form::chooseConfiguration); });
    connect(m_buttonClose, &QPushButton::clicked, this, &QDialog::accept);
}

// The paging, row and configuration buttons come through here because their actions report
// failures by throwing, and Qt does not support exceptions that leave a slot. An action called in
// another way has to deal with its exceptions itself.
void TErrorListView_Form::guarded(void (TErrorListView_Form::*action)())
{
    RunGuarded(this, [this, action] { (this->*action)(); });
}

QString TErrorListView_Form::viewText(const QString& key) const
{
    return GetText(kMainDataResource, kSection, key);
}

void TErrorListView_Form::applyTexts()
{
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);
    // Must precede the loop below, which copies the tool tips the localiser has just set.
    LocalizeComponent(this, kMainDataResource, kSection);
    // The row buttons show their hint beside the picture.
    for (QToolButton* button : {m_buttonCheckField, m_buttonReExecute, m_buttonRunSQL})
        button->setText(button->toolTip());
}

void TErrorListView_Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    applyTexts();
    // The list is filled when the window appears rather than in the constructor, so it reflects
    // the error list as it is at that moment.
    if (m_errorList)
        RebuildList();
    // RebuildList selects the first item, and if that is a single entry showEntry has switched to
    // the error page. The window nevertheless opens on the table page, so this has to come after
    // the rebuild.
    m_pageControl->setCurrentIndex(0);
    fitEditorWidths();
}

bool TErrorListView_Form::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_listBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is consumed by returning true, so it reaches neither the list box nor the
        // dialog's own handling of Enter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenSelected();
            return true;
        }
    } else if (m_scrollBox && watched == m_scrollBox->viewport() && event->type() == QEvent::Resize) {
        fitEditorWidths();
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the list

QString TErrorListView_Form::entryItemText(int entryIndex) const
{
    const TErrInfo& entry = m_errorList->Entries(entryIndex);
    // The hooked text has priority; the built-in name of the error kind is used only when the hook
    // supplies none.
    QString kindName = HookedErrorTypeText(entry.Kind);
    if (kindName.isEmpty())
        kindName = ErrorTypeText(entry.Kind);
    // Numbered across the whole error list and not per loaded part: with FirstNumber 101 the entry
    // at position 4 is shown as 0105. The sum is formed in 64 bits, so it cannot overflow an int.
    return FormatText(viewText(QStringLiteral("ListBox1Item")),
                      {ZeroPadInt(qint64(m_errorList->FirstNumber) + entryIndex, 4)})
        + kindName;
}

// Renews the counters and the items for the current view, then shows the selected one. The
// argument is the row to return to; a negative one or one past the end selects the first row.
void TErrorListView_Form::RebuildList(int select)
{
    m_currentEntry = nullptr;
    if (!m_errorList)
        return;
    const TErrTrack& track = m_errorList->Track();
    m_labelErrorCount->setText(
        FormatText(viewText(QStringLiteral("Label_ErrorCount")), {QString::number(track.SumCount())}));
    // The last part of the list is usually not full, so its upper number is capped at the total:
    // LastNumber 300 with 230 errors is shown as 230.
    m_labelNowFileInfo->setText(FormatText(
        viewText(QStringLiteral("Label_NowFileInfo")),
        {QString::number(m_errorList->FirstNumber),
         QString::number(std::min(m_errorList->LastNumber, track.SumCount()))}));

    // Clearing and filling would emit currentRowChanged for half-built states. Signals stay
    // blocked to the end of the method, and ShowItem is called once by hand instead.
    const QSignalBlocker quiet(m_listBox);
    m_listBox->clear();
    auto addItem = [this](const QString& text, int kind, int index) {
        auto* item = new QListWidgetItem(text, m_listBox);
        item->setData(kItemKindRole, kind);
        item->setData(kItemIndexRole, index);
    };
    // The table view lists each named group with entries as one item, followed singly by the
    // entries that have no group or a group with a blank name. A group item leads to its own
    // entries through OpenSelected.
    if (!m_groupView) {
        const QString groupFormat = viewText(QStringLiteral("ListBox1Item_Group"));
        for (int g = 0; g < m_errorList->GroupCount(); ++g) {
            const TErrGroup& group = m_errorList->Groups(g);
            if (IsBlank(group.Name) || group.EntryCount() == 0)
                continue;
            addItem(FormatText(groupFormat, {group.Name, QString::number(group.EntryCount())}),
                    kGroupItem, g);
        }
        for (int e = 0; e < m_errorList->EntryCount(); ++e) {
            const TErrInfo& entry = m_errorList->Entries(e);
            if (!entry.Group || IsBlank(entry.Group->Name))
                addItem(entryItemText(e), kEntryItem, e);
        }
    } else if (m_errorList->FindGroup(m_groupFilter)) {
        // Entries are matched by group name without regard to case, not by address, because the
        // filter is a remembered name. If the loaded part has no group of that name, the list
        // stays empty.
        for (int e = 0; e < m_errorList->EntryCount(); ++e) {
            const TErrInfo& entry = m_errorList->Entries(e);
            if (entry.Group && entry.Group->Name.compare(m_groupFilter, Qt::CaseInsensitive) == 0)
                addItem(entryItemText(e), kEntryItem, e);
        }
    }
    // After a save or a reload the list can be shorter than before, so the row asked for is
    // checked against the new count.
    if (m_listBox->count() > 0)
        m_listBox->setCurrentRow(select >= 0 && select < m_listBox->count() ? select : 0);
    ShowItem(m_listBox->currentRow());
}

void TErrorListView_Form::ShowItem(int index)
{
    // An empty list has the current row -1, which arrives here as invalid and leaves the Open
    // button disabled.
    const bool valid = index >= 0 && index < m_listBox->count();
    m_buttonUp->setEnabled(m_groupView);
    m_buttonOpen->setEnabled(!m_groupView && valid);
    if (!valid || !m_errorList)
        return;
    const QListWidgetItem* item = m_listBox->item(index);
    const int position = item->data(kItemIndexRole).toInt();
    if (item->data(kItemKindRole).toInt() == kEntryItem) {
        if (position < m_errorList->EntryCount())
            showEntry(m_errorList->Entries(position));
    } else if (position < m_errorList->GroupCount()) {
        showGroup(m_errorList->Groups(position));
    }
}

void TErrorListView_Form::OpenSelected()
{
    const int row = m_listBox->currentRow();
    if (row < 0 || !m_errorList)
        return;
    const QListWidgetItem* item = m_listBox->item(row);
    if (item->data(kItemKindRole).toInt() == kGroupItem) {
        const int position = item->data(kItemIndexRole).toInt();
        if (position >= m_errorList->GroupCount())
            return;
        // Only the name is kept. Indexes and addresses of groups belong to the loaded part, while
        // RebuildList can look a name up again.
        m_groupFilter = m_errorList->Groups(position).Name;
        m_groupView = true;
        RebuildList();
    } else {
        ShowItem(row);
    }
}

void TErrorListView_Form::ShowTableView()
{
    m_groupFilter.clear();
    m_groupView = false;
    RebuildList();
}

void TErrorListView_Form::showFile(void (TErrTrack::*move)())
{
    if (!m_errorList)
        return;
    // Paging replaces the loaded entries, so the pointer to the current one goes first. The view
    // returns to the tables because the group that was open need not occur in the other part.
    m_currentEntry = nullptr;
    m_groupView = false;
    m_groupFilter.clear();
    // A list file that fails to load leaves part of the list: the view is rebuilt from
    // what is there before the failure is shown.
    try {
        (m_errorList->Track().*move)();
    } catch (...) {
        RebuildList();
        throw;
    }
    RebuildList();
}

void TErrorListView_Form::ShowFirstFile()
{
    showFile(&TErrTrack::ShowFirst);
}

void TErrorListView_Form::ShowPriorFile()
{
    showFile(&TErrTrack::ShowPrior);
}

void TErrorListView_Form::ShowNextFile()
{
    showFile(&TErrTrack::ShowNext);
}

void TErrorListView_Form::ShowLastFile()
{
    showFile(&TErrTrack::ShowLast);
}

// ---------------------------------------------------------------- entries and tables

void TErrorListView_Form::fillTableInfo(const TErrGroup* group)
{
    if (!group) {
        m_memoMapping->clear();
        m_memoMetaData->clear();
        m_groupNameValue->clear();
        m_destTableNameValue->clear();
        m_groupErrorCountValue->clear();
        return;
    }
    m_memoMapping->setPlainText(DisplayLines(group->MappingLines));
    m_memoMetaData->setPlainText(MetadataText(group->Metadata()));
    m_groupNameValue->setText(group->Name);
    m_destTableNameValue->setText(group->DestTableNameOrName());
    m_groupErrorCountValue->setText(QString::number(group->EntryCount()));
}

void TErrorListView_Form::showEntry(TErrInfo& entry)
{
    m_currentEntry = &entry;
    m_memoErrorMsg->setPlainText(entry.Message);
    m_memoSQL->setPlainText(entry.SQL);

    // -1 marks a value that was not recorded and is shown as a blank; an error code of 0 is a
    // recorded one and is displayed. The panel below disappears only when both values are -1.
    m_labelDBType->setText(entry.DBKind == -1
                               ? QStringLiteral(" ")
                               : FormatText(viewText(QStringLiteral("Label_DBType")),
                                            {DBKindNameEx(entry.DBKind)}));
    m_labelErrorCode->setText(entry.ErrorCode == -1
                                  ? QStringLiteral(" ")
                                  : FormatText(viewText(QStringLiteral("Label_ErrorCode")),
                                               {QString::number(entry.ErrorCode)}));
    m_panel10->setVisible(!(entry.DBKind == -1 && entry.ErrorCode == -1));

    const TErrGroup* group = entry.Group;
    fillTableInfo(group);
    buildEditors(entry.Record(), group ? group->FieldDefs() : nullptr, group ? group->Name : QString());
    // Reads m_currentEntry and the text of the statement memo, so both must be set before this
    // call.
    refreshRowButtons();
    m_labelState->setText(ErrorStateText(entry.State));
    m_pageControl->setCurrentIndex(1);
}

void TErrorListView_Form::showGroup(TErrGroup& group)
{
    m_currentEntry = nullptr;
    fillTableInfo(&group);
    if (group.Name.compare(m_editorTable, Qt::CaseInsensitive) != 0)
        clearEditors();
    // From here on the editors count as belonging to no table. The next entry of a named group
    // finds a different name in buildEditors and gets new editors.
    m_editorTable.clear();
    m_pageControl->setCurrentIndex(0);
    m_memoSQL->clear();
    m_memoErrorMsg->clear();
    refreshRowButtons();
}

// Derives the state of the three row buttons from the current entry, the statement shown and the
// convert. It has to be called whenever one of these changes, as releaseConvert and
// LoadConfiguration do for the convert.
void TErrorListView_Form::refreshRowButtons()
{
    const bool withConvert = m_convert != nullptr;
    const bool withRow = m_currentEntry && m_currentEntry->Record();
    m_buttonReExecute->setEnabled(withRow && withConvert);
    m_buttonCheckField->setEnabled(withRow && withConvert);
    // Needs no recorded row, unlike the other two: RunSQL offers the statement of an entry without
    // a row just as it was recorded.
    m_buttonRunSQL->setEnabled(m_currentEntry && !IsBlank(m_memoSQL->toPlainText()) && withConvert);
}

// ---------------------------------------------------------------- row editors

QWidget* TErrorListView_Form::Editor(int index) const
{
    // Editors, labels and field descriptions are parallel lists: index i means field i of the
    // record in all three. An index outside them gives null, which CheckFields relies on to pass
    // over numbers that match no editor.
    return index >= 0 && index < EditorCount() ? m_editors[size_t(index)].get() : nullptr;
}

QLabel* TErrorListView_Form::EditorLabel(int index) const
{
    return index >= 0 && index < EditorCount() ? m_editorLabels[size_t(index)].get() : nullptr;
}

QString TErrorListView_Form::EditorText(int index) const
{
    // Both casts yield null for a null editor, so an index out of range reads as empty text.
    const QWidget* editor = Editor(index);
    if (const auto* edit = qobject_cast<const QLineEdit*>(editor))
        return edit->text();
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(editor))
        return memo->toPlainText();
    return QString();
}

void TErrorListView_Form::SetEditorText(int index, const QString& text)
{
    QWidget* editor = Editor(index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(text);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        memo->setPlainText(text);
}

void TErrorListView_Form::setEditorColour(int index, const QColor& colour)
{
    QWidget* editor = Editor(index);
    if (!editor)
        return;
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, colour);
    editor->setPalette(palette);
}

void TErrorListView_Form::clearEditors()
{
    // The widgets are children of the scroll box's content but are deleted here through their
    // unique_ptr. A QWidget removes itself from its parent when it dies, so Qt does not delete it
    // again; this only works while the parent is still alive.
    m_editors.clear();
    m_editorLabels.clear();
    m_editorFields.clear();
    if (m_recordContent)
        m_recordContent->resize(m_recordContent->width(), kTemplateEditTop);
}

// Shows a record in one editor per field. Widgets are created only when none can be reused;
// otherwise only texts, colours and field descriptions are renewed, which spares rebuilding them
// while the user steps through entries of the same table.
void TErrorListView_Form::buildEditors(const IReadDataRecord* record,
                                       const TDatasetFieldDefList* definitions,
                                       const QString& tableName)
{
    if (tableName.compare(m_editorTable, Qt::CaseInsensitive) != 0) {
        clearEditors();
        m_editorTable = tableName;
    }
    if (!record) {
        m_editorTable.clear();
        return;
    }
    // Editors of the same table are reused; a row of another layout rebuilds them.
    if (!m_editors.empty() && int(m_editors.size()) != record->FieldCount())
        clearEditors();
    // Evaluated after both clears above: the loop either creates the editors for all fields or
    // reuses all of them, never a mixture.
    const bool creating = m_editors.empty();
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    const QColor window = QApplication::palette().color(QPalette::Base);
    // The label sits a little lower than its editor so that the texts line up; by the template
    // positions that is 13 - 10 = 3.
    const int d = m_templateLabel->y() - m_templateEdit->y();
    int y = m_templateEdit->y();
    for (int i = 0; i < record->FieldCount(); ++i) {
        const IReadDataField* field = record->Fields(i);
        const R type = field->DataType();
        const bool readOnly = !IsEditableType(type);
        if (creating) {
            std::unique_ptr<QWidget> editor;
            if (IsMemoType(type)) {
                auto memo = std::make_unique<QPlainTextEdit>(m_recordContent);
                memo->setLineWrapMode(QPlainTextEdit::NoWrap);
                memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                memo->setReadOnly(readOnly);
                memo->setGeometry(m_templateEdit->x(), y, m_templateEdit->width(),
                                  m_templateMemo->height());
                editor = std::move(memo);
            } else {
                auto edit = std::make_unique<QLineEdit>(m_recordContent);
                edit->setReadOnly(readOnly);
                edit->setGeometry(m_templateEdit->x(), y, m_templateEdit->width(),
                                  m_templateEdit->height());
                editor = std::move(edit);
            }
            editor->setProperty("tag", i);
            auto label = std::make_unique<QLabel>(m_recordContent);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setGeometry(m_templateLabel->x(), y + d, m_templateLabel->width(),
                               m_templateLabel->height());
            // The next row starts below the actual editor: line editors 21 high stand at 10, 51
            // and 92, since 21 + 20 = 41, whereas a memo 81 high moves the next row down by 101.
            y += editor->height() + kEditorSpacing;
            // Children added to a parent that is already visible stay hidden until they are shown
            // explicitly.
            editor->show();
            label->show();
            m_editors.push_back(std::move(editor));
            m_editorLabels.push_back(std::move(label));
            m_editorFields.push_back({i, type, readOnly});
        } else {
            // Refreshed for reused editors too, because checkEditors and applyEditors go by this
            // list and not by the widgets.
            m_editorFields[size_t(i)] = {i, type, readOnly};
        }
        // This also takes back the colour CheckFields may have given a reused editor for the
        // previous entry.
        setEditorColour(i, readOnly ? buttonFace : window);
        // NULL and an empty string look the same in the editor; applyEditors settles the
        // difference for numbers, dates and flags.
        SetEditorText(i, field->IsNull() ? QString() : field->AsString());
        // The group's definitions supply the name where they reach this far; otherwise the
        // record's own field name is used.
        QString name = definitions && i < definitions->Count() ? definitions->Items(i).FieldName
                                                               : field->FieldName();
        m_editorLabels[size_t(i)]->setText(name);
    }
    if (creating)
        m_recordContent->resize(m_recordContent->width(), y);
    fitEditorWidths();
}

// Adapts the editors to the viewport and computes the size of the content anew. It runs after
// building and after each resize, so it takes the lower edge from the editors themselves and not
// from a stored value.
void TErrorListView_Form::fitEditorWidths()
{
    if (!m_scrollBox)
        return;
    const int client = m_scrollBox->viewport()->width();
    // The editors never get narrower than the template. With the margin of 128 a viewport 628 wide
    // gives 500; one 400 wide would give 272, so 353 is kept.
    const int width = std::max(m_templateEdit->width(), client - m_widthMargin);
    int bottom = kTemplateEditTop;
    for (const std::unique_ptr<QWidget>& editor : m_editors) {
        editor->resize(width, editor->height());
        bottom = std::max(bottom, editor->y() + editor->height() + kEditorSpacing);
    }
    // With editors at minimum width the content needs 96 + 353 + 8 = 457, so a viewport 400 wide
    // scrolls horizontally. In a wide viewport the content simply fills it.
    m_recordContent->resize(std::max(client, m_templateEdit->x() + width + kTemplateLabelLeft),
                            bottom);
}

// ---------------------------------------------------------------- row actions

IDBConnection& TErrorListView_Form::requireConfiguration()
{
    // Both are needed: the convert writes the row, the connection runs statements and checks
    // fields. The code below dereferences the connection and so depends on RaiseCommonError not
    // returning.
    if (!m_convert || !m_destConnection)
        RaiseCommonError(20002, 1, {m_errorList ? m_errorList->Track().ConfigFileName : QString()});
    // Connected at the first action that needs it; later actions find the connection open. A
    // failed attempt becomes an exception with the database's message, so no caller goes on
    // without a connection.
    if (!m_destConnection->IsConnected()) {
        QString message;
        int code = -1;
        if (!m_destConnection->ConnectWithCode(message, code, true))
            throw EKelvaneError(message);
    }
    return *m_destConnection;
}

// The configuration's kind takes precedence over the connection's; -1 means that neither is there.
int TErrorListView_Form::destinationKind() const
{
    if (m_convert && m_convert->DestConfig())
        return m_convert->DestConfig()->Kind();
    return m_destConnection ? m_destConnection->Kind() : -1;
}

void TErrorListView_Form::checkEditors() const
{
    for (size_t i = 0; i < m_editorFields.size(); ++i) {
        const EditorField& field = m_editorFields[i];
        // Read-only fields are never written back, and plain text has no format to check.
        if (field.ReadOnly || !IsTypedValue(field.Type))
            continue;
        const QString text = EditorText(int(i));
        if (IsBlank(text))
            continue;
        // Raises only when its first argument is true, and then ends the loop with the first
        // unsuitable text. The row actions call this before they build the corrected row, so such
        // a text never gets as far as the database.
        RaiseDataError(!IsValidText(field.Type, text), ReadDataFieldTypeName(field.Type), text);
    }
}

void TErrorListView_Form::applyEditors(TReadDataRecord_Hash& row) const
{
    for (size_t i = 0; i < m_editorFields.size(); ++i) {
        const EditorField& editor = m_editorFields[i];
        // The row is built from the group's definitions and may have fewer fields than the record
        // that was shown; editors beyond its end are passed over.
        if (editor.ReadOnly || editor.FieldIndex >= row.FieldCount())
            continue;
        TReadDataField_Hash& field = row.Field(editor.FieldIndex);
        const QString text = EditorText(int(i));
        // A NULL number, date or flag stays NULL while its editor is blank, whatever
        // "BlankStrIsNull" says: blank is how the editor shows NULL.
        if (field.IsNull() && IsTypedValue(field.DataType()) && IsBlank(text))
            continue;
        // Every other editable field is written, whether the user changed it or not. That includes
        // a blank editor whose field held a value: there SetAsText receives the blank text and
        // decides what it becomes.
        field.SetAsText(text);
    }
}

// Builds a separate row in three layers: the layout from the group's definitions, the recorded
// values, and the editors' texts on top. The recorded row itself stays as it was, so a failed
// attempt can be repeated. The entry must have a record, which the callers test beforehand.
std::unique_ptr<TReadDataRecord_Hash> TErrorListView_Form::correctedRow(const TErrInfo& entry) const
{
    const TErrGroup* group = entry.Group;
    if (!group || !group->FieldDefs())
        throw EKelvaneError(FormatText(QStringLiteral("Group FieldDefine is null,group name=%s"),
                                       {group ? group->Name : QString()}));
    auto row = std::make_unique<TReadDataRecord_Hash>(*group->FieldDefs());
    row->AssignFrom(*entry.Record());
    applyEditors(*row);
    return row;
}

void TErrorListView_Form::saveAndReshow()
{
    // Read before the rebuild, which clears the list box, so that the user stays at the same row.
    const int selected = m_listBox->currentRow();
    // Callers mark the entry first and do not use their pointer to it after this method.
    m_currentEntry = nullptr;
    try {
        m_errorList->Track().SaveCurrentFile();
    } catch (...) {
        // The list is usable again even if saving failed; only then does the exception go on to
        // the caller.
        RebuildList(selected);
        throw;
    }
    RebuildList(selected);
}

void TErrorListView_Form::Reexecute()
{
    // Configuration and texts are checked first. Both checks throw, so a missing connection or a
    // malformed number ends the action before anything is written.
    requireConfiguration();
    checkEditors();
    TErrInfo* entry = m_currentEntry;
    if (!entry || !entry->Record())
        return;
    const TErrGroup& group = *entry->Group;
    const std::unique_ptr<TReadDataRecord_Hash> row = correctedRow(*entry);
    const QString destName = group.DestTableNameOrName();
    // ReexecuteRecord takes the metadata by reference, so a group without any is served with this
    // empty list.
    const TFieldMetadataList noMetadata;
    {
        // The memory-mode list borrows the row and the group's definitions; it only
        // collects what the new attempt records.
        TErrInfoList attempt(nullptr);
        TErrTrack& track = attempt.Track();
        track.FileMode = false;
        track.BeginTable(group.Name, destName);
        track.CurrentFieldDefs = group.FieldDefs();
        track.CurrentMetadata = group.Metadata();
        m_convert->ReexecuteRecord(*row, group.Name, &attempt, *group.FieldDefs(),
                                   group.Metadata() ? *group.Metadata() : noMetadata, destName);
        // A refused row shows up as an entry in the temporary list, not as a return value. The
        // original entry then stays unmarked, so the user can correct the row further and try
        // again; the first message is the one displayed.
        if (attempt.EntryCount() > 0) {
            ShowErrorBox(this, FormatStringResource(1000, {attempt.Entries(0).Message}));
            return;
        }
    }
    entry->MarkReexecuted();
    saveAndReshow();
    ShowInfoBox(this, StringResourceText(1001));
}

void TErrorListView_Form::RunSQL()
{
    IDBConnection& destination = requireConfiguration();
    TErrInfo* entry = m_currentEntry;
    if (!entry)
        return;
    // Worked on as a copy: if the user cancels, the entry keeps its recorded statement.
    QString statement = entry->SQL;
    // With a row the parameters are replaced by the corrected values as literals, because the
    // editor runs plain text and has no means of binding values. Without a row the statement is
    // offered with its parameters unreplaced.
    if (entry->Record()) {
        checkEditors();
        const std::unique_ptr<TReadDataRecord_Hash> row = correctedRow(*entry);
        statement = ReplaceSQLParameters(statement, *row, destinationKind());
    }
    // The editor itself runs the statement on the destination. When it returns true the database
    // has already executed the text now in statement, and all that remains is to record it.
    if (!EditSQLAndRun(statement, destination, this))
        return;
    entry->MarkSQLExecuted(statement);
    saveAndReshow();
}

// Finds the fields the database refuses by trying the corrected row on a scratch copy of the
// destination table, and colours their editors. The copy is dropped on both ways out, after a
// failure as well as after a finished check.
void TErrorListView_Form::CheckFields()
{
    IDBConnection& destination = requireConfiguration();
    TErrInfo* entry = m_currentEntry;
    if (!entry || !entry->Record())
        return;
    checkEditors();
    const TErrGroup& group = *entry->Group;
    const std::unique_ptr<TReadDataRecord_Hash> row = correctedRow(*entry);
    const QString tableName = group.DestTableNameOrName();
    const QString scratch = destination.CreateScratchCopy(tableName);
    // A blank name means that no copy was made, so there is nothing to drop when this raises.
    if (IsBlank(scratch))
        RaiseCommonError(3000, 1, {tableName});

    LineList failing;
    try {
        // The field matching of the source; without one (or an empty one) every field
        // goes to the column of its own name, as the re-execution writes it.
        LineList pairs;
        // Without a mapping, or without a section for this group, the pairs stay empty and the
        // fallback below applies.
        if (IConvertMapping* mapping = m_convert->Mapping())
            if (const LineList* match = mapping->Store().FindSection(kFieldMatchPrefix + group.Name))
                pairs.assign(*match);
        // Only lines with "=" count as pairs, so a section that holds nothing but other lines is
        // treated like an empty one.
        bool anyPair = false;
        for (qsizetype i = 0; i < pairs.count() && !anyPair; ++i)
            anyPair = pairs.at(i).contains(u'=');
        // Fallback by equal names: the fields id and name give the pairs "id=id" and "name=name".
        if (!anyPair) {
            pairs.clear();
            for (int i = 0; i < group.FieldDefs()->Count(); ++i) {
                const QString& name = group.FieldDefs()->Items(i).FieldName;
                pairs.add(name + u'=' + name);
            }
        }
        destination.FindFailingFields(scratch, pairs, failing, *row);
    } catch (...) {
        try {
            destination.DropTable(scratch);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
    // Outside the try block on purpose of the flow: after a finished check a failing drop is
    // reported to the user like any other error, and the result is not shown.
    destination.DropTable(scratch);

    QString fieldList;
    bool marked = false;
    QWidget* focus = nullptr;
    // Each result is a pair of field number and text. From "2=Price" the text Price goes into the
    // message and editor 2 is coloured.
    for (qsizetype i = 0; i < failing.count(); ++i) {
        fieldList += QStringLiteral("  ") + failing.valueAt(i) + QStringLiteral("\r\n");
        bool ok = false;
        const int index = failing.nameAt(i).toInt(&ok);
        if (!ok || !Editor(index))
            continue;
        setEditorColour(index, kRejectedFieldColour);
        marked = true;
        // Only the first refused field receives the focus and is scrolled into view.
        if (!focus && Editor(index)->isEnabled())
            focus = Editor(index);
    }
    if (focus) {
        focus->setFocus();
        m_scrollBox->ensureWidgetVisible(focus);
    }
    if (marked)
        ShowInfoBox(this, FormatStringResource(1002, {fieldList}));
    else
        ShowInfoBox(this, StringResourceText(1003));
}

// ---------------------------------------------------------------- configuration

void TErrorListView_Form::releaseConvert()
{
    // The connection was created from the convert's destination configuration, so it goes before
    // the convert. m_convert may point to the owned object and is reset before that object is
    // deleted.
    m_destConnection.reset();
    m_convert = nullptr;
    m_ownedConvert.reset();
    refreshRowButtons();
}

void TErrorListView_Form::chooseConfiguration()
{
    const QString exportFolder = DataSubFolder(QStringLiteral("Export"));
    // The Export folder is preferred, but only if it exists; this is looked up again each time the
    // dialog opens.
    m_configDialog->setDirectory(QDir(exportFolder).exists() ? exportFolder : DataFolder());
    if (m_configDialog->exec() != QDialog::Accepted || m_configDialog->selectedFiles().isEmpty())
        return;
    LoadConfiguration(m_configDialog->selectedFiles().constFirst());
}

void TErrorListView_Form::LoadConfiguration(const QString& fileName)
{
    // The previous configuration goes first, whatever happens next. If the file cannot be loaded
    // or the user declines the question below, the window is left without a convert and the row
    // buttons are disabled.
    releaseConvert();
    try {
        TMainConfigInfo info;
        if (!info.LoadFromFile(fileName))
            RaiseCommonError(20002, 1, {fileName});
        const QString recordedGuid = m_errorList ? m_errorList->Track().ConfigGuid : QString();
        // The error list remembers the GUID of the configuration it was recorded with. A file with
        // a different one may describe other tables or another destination, so it is used only if
        // the user agrees.
        if (info.GUID.compare(recordedGuid, Qt::CaseInsensitive) != 0
            && !AskYesNoWithoutCaption(this, StringResourceText(3000)))
            return;
        std::unique_ptr<IDBConvert> convert = ConvertManager().CreateConvert(info.ConvertName);
        // No convert could be made for the name in the file; this is reported in the same way as a
        // file that cannot be read.
        if (!convert)
            RaiseCommonError(20002, 1, {fileName});
        convert->LoadFromStore(info.Store);
        // The configuration's naming rules (quoting, letter case) decide the destination
        // names the row actions use; the time suffix stays off while the window is open.
        convert->ApplyOptions();
        // Has to follow ApplyOptions so that the loaded options do not have the last word. The
        // value from before the window opened is restored by the guard in ShowErrorList.
        DBOption().UseTimeSuffix = false;
        // Convert and connection are prepared in local variables and moved into the members only
        // when both steps have succeeded. A configuration without a destination leaves the
        // connection null, and requireConfiguration then refuses the row actions.
        std::unique_ptr<IDBConnection> connection;
        if (convert->DestConfig())
            connection = convert->DestConfig()->CreateConnection();
        m_ownedConvert = std::move(convert);
        m_convert = m_ownedConvert.get();
        m_ownsConvert = true;
        m_destConnection = std::move(connection);
    } catch (...) {
        releaseConvert();
        throw;
    }
    refreshRowButtons();
}

} // namespace kelvane
