/*
 * Runs a modal editor for one message row of MAIL_MSG, converting between boxes with real line
 * breaks and a stored form in which a break is the two characters backslash and n. Form_Load fills
 * the boxes and takes two snapshots, m_loaded with the values as stored and m_shown with the
 * values as the boxes gave them back. Edits pass through takeBodyEdit, which enforces the length
 * limit, and then recount, which refreshes the byte count and the note on characters.
 * cmdSave_Click compares the boxes with m_shown and writes the differing columns, so m_msgid must
 * be set and Form_Load must have succeeded before a save can store anything.
 */
#include "mail/mailTextEditor.h"
#include "mail/mdlMail.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/collision.h"
#include "mail/frmMail.h"
#include "platform/db/rowedit.h"
#include "platform/text/characters.h"
#include "platform/widgets/typedspan.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QTextCursor>

namespace {

// The two placeholders are shown as labels, and the same label text is counted by fncSetChrs and
// inserted by previewBody.
const QString kNamePlaceholder = QStringLiteral("○○様");
const QString kTimePlaceholder = QStringLiteral("○○月○○日○○時○○分");
constexpr int kMaxSubject = 40;
// The limit applies to each body box separately, not to the sum of the parts.
constexpr int kMaxBody = 256;

// Stored form ("\n" as two characters) to the box's text.
bool toBox(const QString& stored, QString& out)
{
    // The replacement goes through carriage return and line feed first, so a real CR LF pair
    // already in the stored text also ends up as one line break in the box. GfncReplaceAll reports
    // success as -1; on failure out is left untouched.
    QString crlf;
    if (GfncReplaceAll(stored, QStringLiteral("\\n"), QStringLiteral("\r\n"), crlf) != -1)
        return false;
    out = crlf;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return true;
}

// The box's text to the stored form.
bool toStored(const QString& box, QString& out)
{
    // The plain text of the box has single line feeds, so they are widened to CR LF first and each
    // pair then becomes the two stored characters. "A", break, "B" is three characters in the box
    // and four when stored.
    QString crlf = box;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return GfncReplaceAll(crlf, QStringLiteral("\r\n"), QStringLiteral("\\n"), out) == -1;
}

// The box's text with its line breaks as carriage return and line feed.
QString crlfText(const QPlainTextEdit* box)
{
    // The byte count and the preview both take their text from here, so they agree that a line
    // break is two characters.
    QString s = box->toPlainText();
    s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return s;
}

// What the collision box and the tips call a column.
QString caption(const QString& column)
{
    static const QHash<QString, QString> captions{
        {QStringLiteral("subject"), QStringLiteral("件名")}, {QStringLiteral("text1"), QStringLiteral("本文1")},
        {QStringLiteral("text2"), QStringLiteral("本文2")},   {QStringLiteral("text3"), QStringLiteral("本文3")},
        {QStringLiteral("name"), QStringLiteral("氏名")},     {QStringLiteral("time"), QStringLiteral("予約日時")},
        {QStringLiteral("sign"), QStringLiteral("署名")}};
    // The lookup is in lower case because columns() mixes spellings such as "Subject" and "text1".
    // An unknown column is called by its own name.
    return captions.value(column.toLower(), column);
}

// A column's value (as boxValues gives it) as the editor shows it: a body
// part with its line breaks, a check box by whether its part goes in.
QString shownValue(const QString& column, const QVariant& v)
{
    const QString c = column.toLower();
    // A Null or missing value converts to 0 and so reads as not included.
    if (c == QLatin1String("name") || c == QLatin1String("time") || c == QLatin1String("sign"))
        return v.toInt() == 1 ? QStringLiteral("入れる") : QStringLiteral("入れない");
    const QString text = v.isNull() ? QString() : v.toString();
    QString box;
    if (c.startsWith(QLatin1String("text")) && toBox(text, box))
        return box;
    return text;
}

QPlainTextEdit* bodyBox(QWidget* parent, const char* name)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QLatin1String(name));
    // Without this, Tab would put a tab character into the mail text instead of moving to the next
    // control.
    box->setTabChangesFocus(true);
    box->setMinimumHeight(70);
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default, so Enter in the subject line would otherwise
    // press one of them.
    b->setAutoDefault(false);
    return b;
}

// Error codes of a procedure, per editor (recall, confirmation).
struct Code {
    const char* proc;
    int recall;
    int confirmation;
};
// A 0 marks a procedure that has no code in that editor. The names must match the strings passed
// to logError exactly, because the lookup compares them case by case; a name not found is logged
// under 0 too.
const Code kCodes[] = {
    {"Form_Load", 5700, 5500},       {"cmdNew_Click", 5701, 5501},    {"cmdDefault_Click", 5702, 5502},
    {"cmdPreview_Click", 5703, 5503}, {"cmdSave_Click", 5704, 5504},  {"cmdClose_Click", 5705, 5505},
    {"txtText1_Change", 5706, 5506}, {"txtText2_Change", 5707, 5507}, {"txtText3_Change", 0, 5508},
    {"chkName_Click", 5708, 5509},   {"chkSign_Click", 5709, 5510},   {"chkTime_Click", 0, 5511},
    {"fncSetMailMsg", 5710, 5512},   {"fncSetChrs", 5711, 5513},
};

} // namespace

MailTextEditor::MailTextEditor(QWidget* parent, bool withTime, const QString& formName)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_withTime(withTime), m_formName(formName)
{
    setObjectName(formName);
    setWindowTitle(QStringLiteral("メール編集"));
    setModal(true);

    // Typing stops at the subject's length; a longer stored subject is shown
    // and saved whole.
    txtSubject = new widgets::TextBox(this);
    txtSubject->setObjectName(QStringLiteral("txtSubject"));
    txtSubject->setMaxChars(kMaxSubject);
    cmdNew = button(this, "cmdNew", QStringLiteral("ｸﾘｱ(&N)"));
    cmdDefault = button(this, "cmdDefault", QStringLiteral("標準(&D)"));
    txtText1 = bodyBox(this, "txtText1");
    chkName = new QCheckBox(this);
    chkName->setObjectName(QStringLiteral("chkName"));
    chkName->setChecked(true);
    lblName = new QLabel(kNamePlaceholder, this);
    lblName->setObjectName(QStringLiteral("lblName"));
    txtText2 = bodyBox(this, "txtText2");
    if (m_withTime) {
        chkTime = new QCheckBox(this);
        chkTime->setObjectName(QStringLiteral("chkTime"));
        chkTime->setChecked(true);
        lblTime = new QLabel(kTimePlaceholder, this);
        lblTime->setObjectName(QStringLiteral("lblTime"));
        txtText3 = bodyBox(this, "txtText3");
    }
    chkSign = new QCheckBox(this);
    chkSign->setObjectName(QStringLiteral("chkSign"));
    chkSign->setChecked(false);
    lblSign = new QLabel(this);
    lblSign->setObjectName(QStringLiteral("lblSign"));
    // Plain text keeps a signature that contains something like markup from being rendered as rich
    // text.
    lblSign->setTextFormat(Qt::PlainText);
    lblSign->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A stored signature may be long (up to 4,000 characters): it wraps at
    // the editor's width and shows in a box of a few lines that scrolls, so
    // the editor stays within a small screen. Its text stays whole: the byte
    // count and the preview read it.
    lblSign->setWordWrap(true);
    auto* signArea = new QScrollArea(this);
    signArea->setObjectName(QStringLiteral("signArea"));
    signArea->setFrameShape(QFrame::NoFrame);
    signArea->setWidgetResizable(true);
    signArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The horizontal size hint is ignored, so a long signature cannot widen the dialog; the width
    // comes from the 420 pixel minimum and the stretch of grid column 2.
    signArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Five text lines and a margin of 6 pixels: with a line spacing of 18 the area is at most 96
    // pixels high.
    signArea->setMaximumHeight(lblSign->fontMetrics().lineSpacing() * 5 + 6);
    signArea->setWidget(lblSign);
    lblChrs = new QLabel(this);
    lblChrs->setObjectName(QStringLiteral("lblChrs"));
    lblChrs->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblChrs->setMinimumWidth(60);
    lblUnsendable = new QLabel(this);
    lblUnsendable->setObjectName(QStringLiteral("lblUnsendable"));
    lblUnsendable->setTextFormat(Qt::PlainText);
    lblUnsendable->setWordWrap(true);
    lblUnsendable->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    cmdPreview = button(this, "cmdPreview", QStringLiteral("ﾌﾟﾚﾋﾞｭｰ(&V)..."));
    cmdSave = button(this, "cmdSave", QStringLiteral("登録(&S)"));
    cmdClose = button(this, "cmdClose", QStringLiteral("閉じる(ESC)"));

    auto* g = new QGridLayout(this);
    int row = 0;
    g->addWidget(new QLabel(QStringLiteral("件名："), this), row, 0);
    {
        auto* h = new QHBoxLayout;
        h->addWidget(txtSubject, 1);
        h->addWidget(cmdNew);
        h->addWidget(cmdDefault);
        g->addLayout(h, row++, 1, 1, 2);
    }
    g->addWidget(new QLabel(QStringLiteral("本文："), this), row, 0, Qt::AlignTop);
    g->addWidget(txtText1, row++, 1, 1, 2);
    g->addWidget(chkName, row, 1);
    g->addWidget(lblName, row++, 2);
    g->addWidget(txtText2, row++, 1, 1, 2);
    if (m_withTime) {
        g->addWidget(chkTime, row, 1);
        g->addWidget(lblTime, row++, 2);
        g->addWidget(txtText3, row++, 1, 1, 2);
    }
    g->addWidget(chkSign, row, 1, Qt::AlignTop);
    g->addWidget(signArea, row++, 2);
    {
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(lblChrs);
        h->addWidget(new QLabel(QStringLiteral("Byte"), this));
        g->addLayout(h, row++, 1, 1, 2);
    }
    g->addWidget(lblUnsendable, row++, 1, 1, 2);
    {
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(cmdPreview);
        h->addWidget(cmdSave);
        h->addWidget(cmdClose);
        g->addLayout(h, row++, 0, 1, 3);
    }
    g->setColumnStretch(2, 1);
    g->setColumnMinimumWidth(2, 420);

    // The signals are connected after the check boxes have their defaults, so construction itself
    // triggers no count. txtText3 and chkTime stay null in the editor without a time, hence the
    // tests here and in the methods that serve both editors.
    QList<QPlainTextEdit*> boxes{txtText1, txtText2};
    if (txtText3)
        boxes << txtText3;
    for (QPlainTextEdit* box : boxes) {
        connect(box, &QPlainTextEdit::textChanged, this, [this, box] {
            // The cut must come before the count, or the label would show the bytes of text that
            // is about to be removed.
            takeBodyEdit(box);
            recount();
        });
    }
    for (QCheckBox* chk : {chkName, chkSign, chkTime})
        if (chk)
            connect(chk, &QCheckBox::toggled, this, [this] { recount(); });
    // The subject is not part of the byte count, so only the note is refreshed.
    connect(txtSubject, &QLineEdit::textChanged, this, [this] { PsubCheckUnsendable(); });
    connect(cmdNew, &QPushButton::clicked, this, &MailTextEditor::cmdNew_Click);
    connect(cmdDefault, &QPushButton::clicked, this, &MailTextEditor::cmdDefault_Click);
    connect(cmdPreview, &QPushButton::clicked, this, &MailTextEditor::cmdPreview_Click);
    connect(cmdSave, &QPushButton::clicked, this, &MailTextEditor::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &MailTextEditor::cmdClose_Click);
}

void MailTextEditor::logError(const QString& proc, const QString& why)
{
    int code = 0;
    for (const Code& c : kCodes)
        if (proc == QLatin1String(c.proc))
            code = m_withTime ? c.confirmation : c.recall;
    GfncErrLog(QString::number(code), m_formName + QLatin1Char('.') + proc, 1, {why});
}

void MailTextEditor::setBody(QPlainTextEdit* box, const QString& text)
{
    // setPlainText emits textChanged before it returns, which calls takeBodyEdit; the flag makes
    // that call return at once so the text is not cut. The accepted text is then read back from
    // the box, so the next edit is compared with exactly what the box holds.
    m_bodySet = true;
    box->setPlainText(text);
    m_bodySet = false;
    m_bodyAccepted.insert(box, box->toPlainText());
}

void MailTextEditor::takeBodyEdit(QPlainTextEdit* box)
{
    if (m_bodySet)
        return;
    const QString input = box->toPlainText();
    // The last accepted text and the cursor position show which stretch of the new text was just
    // entered; what lies before and after it is kept whole.
    const widgets::TypedSpan span =
        widgets::typedSpan(m_bodyAccepted.value(box), input, box->textCursor().position());
    const QString head = input.left(span.prefix);
    const QString tail = input.right(span.suffix);
    const QString typed = input.mid(span.prefix, input.size() - span.prefix - span.suffix);
    // The room is what the limit leaves after the kept parts. With 250 characters in the box and
    // 10 pasted at the end, head is 250, tail is 0 and the room is 6, so the first 6 pasted
    // characters stay. Room is measured with characterCount, while the spans and the cursor use
    // QString positions, so the two must not be mixed.
    const QString inserted =
        text::leftCharacters(typed, kMaxBody - text::characterCount(head) - text::characterCount(tail));
    const QString result = head + inserted + tail;
    if (result != input) {
        // The signal is blocked because rewriting the box would otherwise enter this method again.
        // The box is rewritten only when something was cut, since setPlainText drops the undo
        // history and moves the cursor to the start; the cursor is therefore put back behind the
        // inserted text.
        const QSignalBlocker block(box);
        box->setPlainText(result);
        QTextCursor c = box->textCursor();
        c.setPosition(int(head.size() + inserted.size()));
        box->setTextCursor(c);
    }
    m_bodyAccepted.insert(box, result);
}

void MailTextEditor::recount()
{
    const int n = fncSetChrs();
    lblChrs->setText(QString::number(n));
    PsubCheckUnsendable();
}

void MailTextEditor::PsubCheckUnsendable()
{
    // The body is taken from previewBody, so a signature or placeholder counts for the note only
    // while its check box is on.
    lblUnsendable->setText(GfncMailTextNote({txtSubject->text(), previewBody()}));
}

QStringList MailTextEditor::columns() const
{
    // The spelling here is the key used in m_loaded, m_shown and the save, and restore compares it
    // with case. The order is also the order of the SELECT in Form_Load, which reads its values by
    // position.
    if (m_withTime)
        return {QStringLiteral("Subject"), QStringLiteral("text1"), QStringLiteral("text2"), QStringLiteral("text3"),
                QStringLiteral("Name"),    QStringLiteral("Time"),  QStringLiteral("sign")};
    return {QStringLiteral("Subject"), QStringLiteral("text1"), QStringLiteral("text2"), QStringLiteral("Name"),
            QStringLiteral("sign")};
}

bool MailTextEditor::boxValues(QVariantMap& out) const
{
    // An emptied box may give a null QString; it is turned into an empty one that is not null, so
    // the map holds no null text.
    const auto nonNull = [](const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; };
    QString t1;
    QString t2;
    QString t3;
    // All conversions come before out is assigned, so a failure leaves the caller's map as it was.
    if (!toStored(txtText1->toPlainText(), t1) || !toStored(txtText2->toPlainText(), t2))
        return false;
    if (m_withTime && !toStored(txtText3->toPlainText(), t3))
        return false;
    out = {{QStringLiteral("Subject"), nonNull(txtSubject->text())},
           {QStringLiteral("text1"), nonNull(t1)},
           {QStringLiteral("text2"), nonNull(t2)},
           {QStringLiteral("Name"), chkName->isChecked() ? 1 : 0},
           {QStringLiteral("sign"), chkSign->isChecked() ? 1 : 0}};
    if (m_withTime) {
        out.insert(QStringLiteral("text3"), nonNull(t3));
        out.insert(QStringLiteral("Time"), chkTime->isChecked() ? 1 : 0);
    }
    return true;
}

void MailTextEditor::restore(const QString& column, const QVariant& value)
{
    // A text that cannot be converted matches no later branch, so its box keeps what it shows.
    // Body parts go through setBody, so a long text is put back without being cut.
    QString box;
    if (column == QLatin1String("Subject"))
        txtSubject->setText(value.toString());
    else if (column == QLatin1String("text1") && toBox(value.toString(), box))
        setBody(txtText1, box);
    else if (column == QLatin1String("text2") && toBox(value.toString(), box))
        setBody(txtText2, box);
    else if (column == QLatin1String("text3") && txtText3 && toBox(value.toString(), box))
        setBody(txtText3, box);
    else if (column == QLatin1String("Name"))
        chkName->setChecked(value.toInt() == 1);
    else if (column == QLatin1String("Time") && chkTime)
        chkTime->setChecked(value.toInt() == 1);
    else if (column == QLatin1String("sign"))
        chkSign->setChecked(value.toInt() == 1);
}

QString MailTextEditor::canonical(const QString& column) const
{
    // Collisions name their columns in a spelling that may differ from the map keys, and
    // QVariantMap lookups are case-sensitive.
    for (const QString& c : columns())
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return c;
    return column;
}

QWidget* MailTextEditor::boxOf(const QString& column) const
{
    // For text3 and time the result is null in the editor without a time.
    const QString c = column.toLower();
    if (c == QLatin1String("subject"))
        return txtSubject;
    if (c == QLatin1String("text1"))
        return txtText1;
    if (c == QLatin1String("text2"))
        return txtText2;
    if (c == QLatin1String("text3"))
        return txtText3;
    if (c == QLatin1String("name"))
        return chkName;
    if (c == QLatin1String("time"))
        return chkTime;
    if (c == QLatin1String("sign"))
        return chkSign;
    return nullptr;
}

void MailTextEditor::clearCollisionTips()
{
    m_marks.clear();
}

void MailTextEditor::Form_Load()
{
    // Both snapshots are emptied first, so if any later step fails at least one of them stays
    // empty and cmdSave_Click writes nothing.
    m_loaded.clear();
    m_shown.clear();
    if (GfncGetMailMsg(3, m_msgid, 1, m_rec) != -1)
        return;
    try {
        // The row as stored, Null kept: what a save compares against.
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ") + columns().join(QStringLiteral(", ")) +
                                        QStringLiteral(" FROM MAIL_MSG WHERE type = 3 AND msgid = ? AND ptn = 1"),
                                    {m_msgid});
        if (q.next())
            for (int i = 0; i < columns().size(); ++i)
                m_loaded.insert(columns().at(i), q.value(i));
    } catch (const db::Error& e) {
        logError(QStringLiteral("Form_Load"), e.text());
        return;
    }
    // The snapshot is read back from the boxes, not taken from the row. A Null text, for example,
    // shows as an empty box, and comparing with the box's own value keeps that column from looking
    // edited; m_loaded still holds the Null.
    if (fncSetMailMsg(m_rec) != -1)
        return;
    // A save writes a column only when its box has changed since.
    if (!boxValues(m_shown))
        m_shown.clear();
    if (GfncSetSign(lblSign) != -1) {
        PsubCheckUnsendable();
        return;
    }
    // A change of the signature label raises no signal connected here, so the count has to be made
    // again once GfncSetSign has filled it.
    recount();
}

int MailTextEditor::fncSetMailMsg(const MailMsgRec& rec)
{
    // Returns -1 when every box was set and 0 at the first text that cannot be converted; boxes
    // set before that keep the new text, and the check boxes are not touched.
    txtSubject->setText(rec.Subject);
    QString t;
    if (!toBox(rec.text1, t))
        return 0;
    setBody(txtText1, t);
    if (!toBox(rec.text2, t))
        return 0;
    setBody(txtText2, t);
    if (m_withTime) {
        if (!toBox(rec.text3, t))
            return 0;
        setBody(txtText3, t);
    }
    chkName->setChecked(rec.Name == 1);
    if (m_withTime)
        chkTime->setChecked(rec.Time == 1);
    chkSign->setChecked(rec.sign == 1);
    return -1;
}

int MailTextEditor::fncSetChrs()
{
    int sum = GfncLenByte(crlfText(txtText1)) + GfncLenByte(crlfText(txtText2));
    if (m_withTime)
        sum += GfncLenByte(crlfText(txtText3));
    if (chkName->isChecked())
        sum += GfncLenByte(lblName->text());
    if (m_withTime && chkTime->isChecked())
        sum += GfncLenByte(lblTime->text());
    if (chkSign->isChecked())
        sum += GfncLenByte(lblSign->text());
    // The count is held to the range of a 16-bit signed integer. A sum of 32767 is returned as it
    // is; 32768 is logged as an overflow and gives 0, which recount then shows.
    if (sum > 32767) {
        logError(QStringLiteral("fncSetChrs"), QStringLiteral("overflow"));
        return 0;
    }
    return sum;
}

void MailTextEditor::cmdNew_Click()
{
    // Clears only the boxes. The snapshots stay, so emptied parts count as this desk's changes and
    // reach the table only with a save.
    txtSubject->clear();
    txtText1->clear();
    txtText2->clear();
    if (txtText3)
        txtText3->clear();
    chkName->setChecked(true);
    if (chkTime)
        chkTime->setChecked(true);
    chkSign->setChecked(true);
    recount();
}

void MailTextEditor::cmdDefault_Click()
{
    // The standard text is the row with ptn 0, while the editor loads and saves ptn 1. It is read
    // into a local record and leaves m_loaded and m_shown alone, so a following save stores just
    // the columns where the standard text differs from what was loaded.
    MailMsgRec rec;
    if (GfncGetMailMsg(3, m_msgid, 0, rec) == -1)
        fncSetMailMsg(rec);
}

QString MailTextEditor::previewBody() const
{
    // The parts are joined directly, with no break of their own: text 1, name, text 2, and in the
    // confirmation editor time and text 3. A break between a placeholder and its neighbour must
    // therefore be typed in the box. Only the signature is set off, by two line breaks.
    QString body = crlfText(txtText1);
    if (chkName->isChecked())
        body += lblName->text();
    body += crlfText(txtText2);
    if (m_withTime) {
        if (chkTime->isChecked())
            body += lblTime->text();
        body += crlfText(txtText3);
    }
    if (chkSign->isChecked())
        body += QStringLiteral("\r\n\r\n") + lblSign->text();
    return body;
}

void MailTextEditor::cmdPreview_Click()
{
    frmMail dlg(this);
    if (GfncSetMail(dlg, txtSubject->text(), previewBody()) == -1)
        dlg.exec();
}

void MailTextEditor::cmdSave_Click()
{
    try {
        QVariantMap now;
        if (!boxValues(now))
            return;
        if (m_loaded.isEmpty() || m_shown.isEmpty())
            return;  // no clinic row of the kind was loaded: nothing to store
        // Only the columns whose boxes this desk changed, against what it loaded.
        const QVariantList key{3, m_msgid, 1};
        // One row is described by two maps with the same keys: the values as this desk loaded them
        // and the values it wants. Whether a column goes in is decided against m_shown, but the
        // value handed over as loaded comes from m_loaded, so a stored Null is compared as Null.
        db::RowChange change{key, db::Row{}, db::Row{}};
        for (const QString& c : columns()) {
            if (!db::sameValue(now.value(c), m_shown.value(c))) {
                change.loaded->insert(c, m_loaded.value(c));
                change.wanted->insert(c, now.value(c));
            }
        }
        std::vector<db::Collision> collisions;
        {
            // The inner block ends the transaction before any reload or message box below, so no
            // transaction of this save is open while the user reads a box.
            db::Transaction tran(*gadoCn);
            db::RowWriter writer(*gadoCn, QStringLiteral("MAIL_MSG"),
                                 {QStringLiteral("type"), QStringLiteral("msgid"), QStringLiteral("ptn")});
            if (!writer.read(key, {QStringLiteral("msgid")}))
                return;  // the clinic row is gone: nothing to store (rolled back)
            // With nothing changed there is nothing to apply, yet the commit and the closing
            // message still follow.
            if (!change.wanted->isEmpty())
                collisions = writer.apply({change});
            const QString check = QStringLiteral("この画面を開き直し、文面が保存されたかどうかを確かめてください。");
            // Leaving here keeps both snapshots as they were, so the same columns still count as
            // changed at the next save.
            if (collisions.empty() && tran.commit(GfncTellUnconfirmed(check)) != db::Commit::Kept)
                return;  // told; the boxes keep what was typed
        }
        const QString title = m_withTime ? QStringLiteral("予約確認メール編集") : QStringLiteral("メール編集");
        if (!collisions.empty()) {
            // Nothing written (rolled back). The stored text becomes what the
            // editor loaded, every box this desk changed is typed in again (a
            // second save writes them knowingly), and the box names each
            // collided part with both desks' values; the other desk's stays
            // on the part as its tip until a save goes through.
            Form_Load();
            // The copy holds the other desk's values as the boxes show them, ready for the
            // messages below.
            const QVariantMap storedShown = m_shown;
            for (auto it = change.wanted->constBegin(); it != change.wanted->constEnd(); ++it)
                restore(it.key(), it.value());
            recount();
            // Marks of an earlier collision go first, so only the parts of this save carry a tip.
            clearCollisionTips();
            QList<CollidedItem> items;
            QStringList named;
            for (const db::Collision& col : collisions) {
                const QString c = canonical(col.column);
                // A column reported more than once is listed and marked once.
                if (named.contains(c))
                    continue;
                named << c;
                const CollidedItem whole{caption(c), shownValue(c, storedShown.value(c)), shownValue(c, now.value(c))};
                m_marks.mark(boxOf(c), GfncCollidedTip(whole));
                // The box's list shows a long text where the two differ; the
                // tip keeps it whole.
                items.append(whole);
            }
            GfncTellCollided(title, items);
            return;
        }
        // The editor now stands for what it stored.
        for (auto it = change.wanted->constBegin(); it != change.wanted->constEnd(); ++it)
            m_loaded.insert(it.key(), it.value());
        m_shown = now;
        clearCollisionTips();
        if (m_withTime)
            GfncDlg(title, 57, {QStringLiteral("予約確認メールの設定")});
        else
            GfncDlg(title, 57, {QStringLiteral("メールの設定")});
    } catch (const db::Error& e) {
        // In either case the boxes and snapshots are left alone, so the save can be tried again.
        if (e.busy())
            GsubMailBusyBox();
        else
            logError(QStringLiteral("cmdSave_Click"), e.text());
    }
}

void MailTextEditor::cmdClose_Click()
{
    // A successful save leaves the dialog open, so closing by this button ends with Rejected even
    // after the text was stored. Unsaved changes are dropped without a question.
    reject();
}
