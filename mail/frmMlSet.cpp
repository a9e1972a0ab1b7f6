/*
 * Shows the mail-sending settings held in SYS_OPE in a modal dialog and writes back the columns
 * the user edited. Loading keeps two pictures of the row: m_loaded holds the raw column values,
 * m_shown what the boxes made of them. A save checks the boxes, opens a transaction, finds the
 * edited columns by comparing boxValues() with m_shown, and hands them with their m_loaded values
 * to a db::RowWriter, which reports collisions with another desk's changes. On a collision it
 * rolls back, reloads, types the edits in again and marks the boxes; otherwise it commits and both
 * pictures move on.
 */
#include "mail/frmMlSet.h"
#include "mail/mdlMail.h"

#include "common/collision.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/db/rowedit.h"
#include "platform/smtp/smtp.h"
#include "platform/widgets/textbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <optional>

namespace {

const QString kTitle = QStringLiteral("メール設定");
// Form_Load reads one row of this result, so with several rows the first by dentname is shown.
const QString kSelect = QStringLiteral("SELECT * FROM SYS_OPE ORDER BY dentname");

bool blank(const QString& s)
{
    return s.trimmed().isEmpty();
}

QVariant valueOrNull(const QString& s)
{
    // Blank text becomes a null of string type, so an emptied box stores NULL. Other text is
    // passed on untrimmed, with the blanks around it.
    return blank(s) ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

// What the collision box calls a column.
QString columnCaption(const QString& column)
{
    // The keys are lower case and the look-up lowers the name first, so "Smtp" and "smtp" find the
    // same caption. A column not listed is called by its own name.
    static const QHash<QString, QString> captions{
        {QStringLiteral("smtp"), QStringLiteral("送信メールサーバ")},
        {QStringLiteral("pop"), QStringLiteral("認証")},
        {QStringLiteral("mluser"), QStringLiteral("アカウント名")},
        {QStringLiteral("mlpwd"), QStringLiteral("パスワード")},
        {QStringLiteral("myadd"), QStringLiteral("差出人メールアドレス")},
        {QStringLiteral("mlsvto"), QStringLiteral("サーバーのタイムアウト")},
        {QStringLiteral("mailfooter"), QStringLiteral("署名")},
        {QStringLiteral("mltls"), QStringLiteral("暗号化")},
    };
    return captions.value(column.toLower(), column);
}

// A column's name as columns() spells it.
QString canonical(const QString& column)
{
    // The value maps are keyed by these spellings and a QVariantMap tells case apart, so "pop"
    // must become "Pop" before a look-up. A name not in the list comes back as given.
    for (const QString& c : frmMlSet::columns())
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return c;
    return column;
}

// A column's value (as the boxes give it) in the words the window shows it
// in: the password as its stars, a check box by what its tick means, the
// time-out as its label.
QString shownValue(const QString& column, const QVariant& v)
{
    const QString c = column.toLower();
    // Only the exact text "on" means a login is needed; null and other texts read as not needed,
    // just as Form_Load takes them.
    if (c == QLatin1String("pop"))
        return v.toString() == QLatin1String("on") ? QStringLiteral("必要") : QStringLiteral("不要");
    // Only a stored 0 means no encryption. Null counts as encrypted, which agrees with the box
    // Form_Load leaves unticked for it.
    if (c == QLatin1String("mltls"))
        return !v.isNull() && v.toInt() == 0 ? QStringLiteral("暗号化しない") : QStringLiteral("暗号化する");
    // Turns milliseconds back into a slider position: 90000 gives 3 - 1 = 2, shown as "1分30秒".
    // Null or a value under 30000 would fall below 0 and is held there; large values stop at 9.
    if (c == QLatin1String("mlsvto"))
        return frmMlSet::timeOutText(qBound(0, int(v.toLongLong() / 30000) - 1, 9));
    const QString text = v.isNull() ? QString() : v.toString();
    // One star for each character, so two different passwords of the same length look alike in the
    // collision box.
    if (c == QLatin1String("mlpwd"))
        return QString(text.size(), QLatin1Char('*'));
    // Keeps a signature of several lines on one line of the box, with its breaks still visible.
    if (c == QLatin1String("mailfooter"))
        return QString(text).replace(QLatin1Char('\n'), QStringLiteral("↵"));
    return text;
}

// A value as the collision box names it: a column alone, or the login (the
// switch with its account and password) and the server with its encryption
// whole, as they are one value each. The password shows as its stars.
QString itemValue(const QString& column, const QVariantMap& values)
{
    const QString c = column.toLower();
    auto value = [&values](const char* name) { return values.value(canonical(QLatin1String(name))); };
    if (c == QLatin1String("pop") || c == QLatin1String("mluser") || c == QLatin1String("mlpwd")) {
        const QString on = shownValue(QStringLiteral("pop"), value("Pop"));
        // With the switch off, the account and password are left out: boxValues() gives null for
        // both in that state, so there is nothing to show.
        if (value("Pop").toString() != QLatin1String("on"))
            return on;
        // Account "desk" with password "abc" reads "必要 アカウント名：desk パスワード：***". The texts go in
        // through one arg() call, so a "%1" typed as part of an account name is not taken for a
        // placeholder.
        return QStringLiteral("%1 %2：%3 %4：%5")
            .arg(on, columnCaption(QStringLiteral("mluser")), shownValue(QStringLiteral("mluser"), value("mluser")),
                 columnCaption(QStringLiteral("mlpwd")), shownValue(QStringLiteral("mlpwd"), value("mlpwd")));
    }
    if (c == QLatin1String("smtp") || c == QLatin1String("mltls")) {
        const QString server = shownValue(QStringLiteral("smtp"), value("Smtp"));
        const QVariant tls = value("mltls");
        // Encryption is mentioned only where it is off, as in "mail（暗号化しない）"; null or a value
        // other than 0 gives the server alone.
        if (tls.isNull() || tls.toInt() != 0)
            return server;
        return QStringLiteral("%1（%2）").arg(server, shownValue(QStringLiteral("mltls"), tls));
    }
    return shownValue(column, values.value(canonical(column)));
}

// Makes the boxes for server, account, password and sender address, which are limited to the Ascii
// character class. The parent widget owns the box, so callers do not delete it.
widgets::TextBox* halfBox(QWidget* parent, const char* name)
{
    auto* box = new widgets::TextBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setCharClasses(text::CharClass::Ascii);
    return box;
}

} // namespace

frmMlSet::frmMlSet(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMlSet"));
    setWindowTitle(kTitle);
    setModal(true);

    auto* grid = new QGridLayout(this);
    int row = 0;
    const auto label = [&](const QString& caption, const char* name = nullptr) {
        auto* l = new QLabel(caption, this);
        if (name)
            l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };

    txtSmtp = halfBox(this, "txtSmtp");
    grid->addWidget(label(QStringLiteral("送信ﾒｰﾙｻｰﾊﾞｰ(SMTP)：")), row, 0);
    grid->addWidget(txtSmtp, row++, 1, 1, 2);

    chkNoTls = new QCheckBox(QStringLiteral("暗号化しない(社内のﾒｰﾙｻｰﾊﾞｰのみ)"), this);
    chkNoTls->setObjectName(QStringLiteral("chkNoTls"));
    grid->addWidget(chkNoTls, row++, 1, 1, 2);

    chkAuth = new QCheckBox(QStringLiteral("このｻｰﾊﾞｰは認証が必要"), this);
    chkAuth->setObjectName(QStringLiteral("chkAuth"));
    grid->addWidget(chkAuth, row++, 1, 1, 2);

    Label7 = label(QStringLiteral("ｱｶｳﾝﾄ名："), "Label7");
    txtUserName = halfBox(this, "txtUserName");
    grid->addWidget(Label7, row, 0);
    grid->addWidget(txtUserName, row++, 1, 1, 2);

    Label8 = label(QStringLiteral("ﾊﾟｽﾜｰﾄﾞ："), "Label8");
    txtPassword = halfBox(this, "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(Label8, row, 0);
    grid->addWidget(txtPassword, row++, 1, 1, 2);

    txtMyAdd = halfBox(this, "txtMyAdd");
    grid->addWidget(label(QStringLiteral("差出人ﾒｰﾙｱﾄﾞﾚｽ：")), row, 0);
    grid->addWidget(txtMyAdd, row++, 1, 1, 2);

    sldSvrTimeOut = new QSlider(Qt::Horizontal, this);
    sldSvrTimeOut->setObjectName(QStringLiteral("sldSvrTimeOut"));
    // Ten positions, 0 to 9, of half a minute each: boxValues() stores (position + 1) * 30000, so
    // the range runs from 30000 to 300000.
    sldSvrTimeOut->setRange(0, 9);
    sldSvrTimeOut->setPageStep(1);
    sldSvrTimeOut->setTickPosition(QSlider::TicksBelow);
    lblSvrTimeOut = new QLabel(QStringLiteral("30秒"), this);
    lblSvrTimeOut->setObjectName(QStringLiteral("lblSvrTimeOut"));
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(new QLabel(QStringLiteral("短い"), this));
    sliderRow->addWidget(sldSvrTimeOut, 1);
    sliderRow->addWidget(new QLabel(QStringLiteral("長い"), this));
    sliderRow->addWidget(lblSvrTimeOut);
    grid->addWidget(label(QStringLiteral("ｻｰﾊﾞｰのﾀｲﾑｱｳﾄ：")), row, 0);
    grid->addLayout(sliderRow, row++, 1, 1, 2);

    txtMailFooter = new QPlainTextEdit(this);
    txtMailFooter->setObjectName(QStringLiteral("txtMailFooter"));
    // Tab moves on to the next box, so it cannot be typed into the signature.
    txtMailFooter->setTabChangesFocus(true);
    grid->addWidget(label(QStringLiteral("署名：")), row, 0, Qt::AlignTop);
    grid->addWidget(txtMailFooter, row++, 1, 1, 2);

    cmdSave = new QPushButton(QStringLiteral("登録(&S)"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text box could
    // then press this one and start a save.
    cmdSave->setAutoDefault(false);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdClose);
    grid->addLayout(buttons, row++, 0, 1, 3);
    grid->setColumnMinimumWidth(1, 280);

    connect(chkAuth, &QCheckBox::toggled, this, [this] { chkAuth_Click(); });
    connect(sldSvrTimeOut, &QSlider::valueChanged, this, [this] { sldSvrTimeOut_Change(); });
    connect(cmdSave, &QPushButton::clicked, this, &frmMlSet::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmMlSet::cmdClose_Click);

    // The check box starts unticked and toggled fires only on a change, so the login boxes are
    // disabled here directly. Form_Load follows once every box and connection exists, and it may
    // return early without touching them.
    chkAuth_Click();
    Form_Load();
}

// The dialog lives only as long as exec() runs, so each opening builds a new window and reads the
// settings again.
void frmMlSet::openModal(QWidget* parent)
{
    frmMlSet dlg(parent);
    dlg.exec();
}

QString frmMlSet::timeOutText(int position)
{
    // Counts half minutes: position 0 gives 0 minutes and 30 seconds, "30秒"; position 2 gives 3
    // halves, "1分30秒"; position 9 gives "5分". A part that is zero is left out.
    const int minutes = (position + 1) / 2;
    const int seconds = ((position + 1) % 2) * 30;
    QString s;
    if (minutes != 0)
        s += QString::number(minutes) + QStringLiteral("分");
    if (seconds != 0)
        s += QString::number(seconds) + QStringLiteral("秒");
    return s;
}

const QStringList& frmMlSet::columns()
{
    // These spellings are the keys of m_loaded, m_shown and boxValues(). A column added here also
    // needs a value there, a branch in restore() and boxOf(), and a caption, or it is saved,
    // restored or named incompletely.
    static const QStringList c{QStringLiteral("Smtp"),   QStringLiteral("Pop"),    QStringLiteral("mluser"),
                               QStringLiteral("mlpwd"),  QStringLiteral("myadd"),  QStringLiteral("mlsvto"),
                               QStringLiteral("mailfooter"), QStringLiteral("mltls")};
    return c;
}

// The boxes in the form a save would store them. With the login switch off, account and password
// are null whatever their boxes still hold, so switching it off clears both columns on a save.
QVariantMap frmMlSet::boxValues() const
{
    const bool auth = chkAuth->isChecked();
    const QVariant null(QMetaType::fromType<QString>());
    return {{QStringLiteral("Smtp"), valueOrNull(txtSmtp->text())},
            {QStringLiteral("Pop"), auth ? QVariant(QStringLiteral("on")) : null},
            {QStringLiteral("mluser"), auth ? valueOrNull(txtUserName->text()) : null},
            {QStringLiteral("mlpwd"), auth ? valueOrNull(txtPassword->text()) : null},
            {QStringLiteral("myadd"), valueOrNull(txtMyAdd->text())},
            {QStringLiteral("mlsvto"), (sldSvrTimeOut->value() + 1) * 30000},
            {QStringLiteral("mailfooter"), valueOrNull(txtMailFooter->toPlainText())},
            {QStringLiteral("mltls"), chkNoTls->isChecked() ? 0 : 1}};
}

frmMlSet::Boxes frmMlSet::boxes() const
{
    // Unlike boxValues(), this takes the raw texts, including blanks and a login typed under an
    // unticked switch, so that restore() can put back exactly what was there. The order must
    // follow the members of Boxes.
    return {txtSmtp->text(),         txtUserName->text(),     txtPassword->text(),   txtMyAdd->text(),
            txtMailFooter->toPlainText(), chkAuth->isChecked(), chkNoTls->isChecked(), sldSvrTimeOut->value()};
}

// Puts one column's box back as typed and leaves the others as Form_Load filled them; a name
// without a box changes nothing.
void frmMlSet::restore(const Boxes& typed, const QString& column)
{
    const QString c = column.toLower();
    if (c == QLatin1String("smtp"))
        txtSmtp->setText(typed.smtp);
    else if (c == QLatin1String("pop"))
        chkAuth->setChecked(typed.auth);
    else if (c == QLatin1String("mluser"))
        txtUserName->setText(typed.user);
    else if (c == QLatin1String("mlpwd"))
        txtPassword->setText(typed.password);
    else if (c == QLatin1String("myadd"))
        txtMyAdd->setText(typed.myadd);
    else if (c == QLatin1String("mlsvto"))
        sldSvrTimeOut->setValue(typed.timeout);
    else if (c == QLatin1String("mailfooter"))
        txtMailFooter->setPlainText(typed.footer);
    else if (c == QLatin1String("mltls"))
        chkNoTls->setChecked(typed.noTls);
    // setChecked() signals only a real change, so the login boxes' enabled state is set again here
    // in either case.
    chkAuth_Click();
}

QWidget* frmMlSet::boxOf(const QString& column) const
{
    // Accepts any case of the column's name, as restore() does, and gives null for a column that
    // has no box.
    const QString c = column.toLower();
    if (c == QLatin1String("smtp"))
        return txtSmtp;
    if (c == QLatin1String("pop"))
        return chkAuth;
    if (c == QLatin1String("mluser"))
        return txtUserName;
    if (c == QLatin1String("mlpwd"))
        return txtPassword;
    if (c == QLatin1String("myadd"))
        return txtMyAdd;
    if (c == QLatin1String("mlsvto"))
        return sldSvrTimeOut;
    if (c == QLatin1String("mailfooter"))
        return txtMailFooter;
    if (c == QLatin1String("mltls"))
        return chkNoTls;
    return nullptr;
}

// Fills the boxes from the stored row, both at opening and after a collision. m_shown is set as
// the very last step, because it must describe the boxes once all of them are filled.
void frmMlSet::Form_Load()
{
    // Dropped first, so that a read that ends early leaves no values of an earlier load behind.
    // The boxes keep their texts when the row cannot be opened.
    m_loaded.clear();
    m_shown.clear();
    try {
        RecordsetPtr rs;
        const int rc = GfncOpenRecordset(rs, kSelect, 3, 1, gadoCn);
        // -1 is success. A busy database is told to the user; on any other result the method just
        // returns.
        if (rc == kBusy)
            GsubMailBusyBox();
        if (rc != -1)
            return;
        // With no row there is nothing to edit: the recordset is closed before the throw, and the
        // handler below logs the error.
        if (rs->eof()) {
            GfncCloseRecordset(rs);
            throw db::Error(QStringLiteral("SYS_OPE: 運用情報なし"));
        }
        txtSmtp->setText(rs->text(QStringLiteral("Smtp")));
        // Without "on" the login boxes are emptied even if the row holds an account. m_loaded
        // still keeps that account, and since m_shown has null for it too, a save does not touch
        // it unless the switch is changed.
        if (rs->text(QStringLiteral("Pop")) == QLatin1String("on")) {
            chkAuth->setChecked(true);
            txtUserName->setText(rs->text(QStringLiteral("mluser")));
            txtPassword->setText(rs->text(QStringLiteral("mlpwd")));
        } else {
            chkAuth->setChecked(false);
            txtUserName->clear();
            txtPassword->clear();
        }
        chkAuth_Click();
        txtMyAdd->setText(rs->text(QStringLiteral("myadd")));
        // Brings the stored time-out into the slider's range and then down to a whole step: 0
        // becomes 30000, position 0; 100000 / 30000 is 3, position 2.
        const qint64 t = qBound(qint64(30000), rs->integer(QStringLiteral("mlsvto"), 0), qint64(300000));
        sldSvrTimeOut->setValue(int(t / 30000) - 1);
        const QVariant footer = rs->value(QStringLiteral("mailfooter"));
        // A signature never stored is proposed as the row's dentname, while a stored empty text
        // stays empty. m_shown will hold the proposal as well, so cmdSave_Click has to treat it
        // separately.
        txtMailFooter->setPlainText(footer.isNull() ? rs->text(QStringLiteral("dentname")) : footer.toString());
        const QVariant tls = rs->value(QStringLiteral("mltls"));
        chkNoTls->setChecked(!tls.isNull() && tls.toInt() == 0);
        // The raw values, not the boxes' versions of them: a save hands these over as what this
        // desk loaded, to be compared with the row as it is then.
        for (const QString& c : columns())
            m_loaded.insert(c, rs->value(c));
        GfncCloseRecordset(rs);
        // setValue() signals nothing when the position stays the same, so the label is brought up
        // to date directly.
        sldSvrTimeOut_Change();
        // What the boxes show of the row: a save writes a column only when its
        // box has changed since (a time-out of 45000 shown as 30秒 stays 45000).
        m_shown = boxValues();
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("2301"), QStringLiteral("frmMlSet.Form_Load"), 1, {e.text()});
    }
}

void frmMlSet::chkAuth_Click()
{
    // Only enables or disables: the texts stay in the boxes, so a switch unticked by mistake and
    // ticked again still has its account and password.
    const bool on = chkAuth->isChecked();
    Label7->setEnabled(on);
    Label8->setEnabled(on);
    txtUserName->setEnabled(on);
    txtPassword->setEnabled(on);
}

void frmMlSet::sldSvrTimeOut_Change()
{
    lblSvrTimeOut->setText(timeOutText(sldSvrTimeOut->value()));
}

// Checks first, then one transaction around reading, comparing and writing. Each check that fails
// returns before the transaction begins, with the boxes left as typed.
void frmMlSet::cmdSave_Click()
{
    bool inTran = false;
    std::optional<db::Transaction> guard;  // rolls back on any exit but the commit
    try {
        // Server and sender may be left blank only while no PATIENT row meets this condition. One
        // row is enough to refuse the save, hence LIMIT 1.
        if (blank(txtSmtp->text()) || blank(txtMyAdd->text())) {
            RecordsetPtr rs;
            const int rc = GfncOpenRecordset(
                rs,
                QStringLiteral("SELECT ptid FROM PATIENT WHERE Outtype = 1 AND (Conff = 1 OR Comef = 1 OR "
                               "recallf = 1) LIMIT 1"),
                3, 1, gadoCn);
            if (rc == kBusy)
                GsubMailBusyBox();
            if (rc != -1)
                return;
            const bool any = !rs->eof();
            GfncCloseRecordset(rs);
            if (any) {
                GfncDlg(kTitle, 4, {QStringLiteral("送信メールサーバまたは差出人メールアドレス")});
                return;
            }
        }
        // A login is taken whole: with the switch on, both texts must be there.
        if (chkAuth->isChecked() && (blank(txtPassword->text()) || blank(txtUserName->text()))) {
            GfncDlg(kTitle, 4, {QStringLiteral("アカウント名またはパスワード")});
            return;
        }
        // An unencrypted connection only ever goes to a server of the clinic's
        // own network, so that the password never crosses the internet in the clear.
        if (chkNoTls->isChecked()) {
            QString host;
            // A text that cannot be split into host and port is refused with the same message as a
            // host that is not local. The port plays no part here, so none is asked for.
            if (!smtp::splitHostPort(txtSmtp->text(), &host, nullptr) || !smtp::isLocalHost(host)) {
                GfncDlg(kTitle, 4501);
                return;
            }
        }

        // Override cursors stack, so every way out from here restores it once; the handler's
        // restore does nothing if none is set. repaint() draws the window at once, before the
        // database calls hold up the event loop.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        repaint();
        if (const int begun = GfncBiginTran(gadoCn); begun != -1) {
            QApplication::restoreOverrideCursor();
            if (begun == kBusy)
                GsubMailBusyBox();
            return;
        }
        inTran = true;
        // Takes charge of the transaction GfncBiginTran has already begun instead of starting a
        // second one. inTran tells the handler whether it still has to roll back, so it is cleared
        // before the transaction is ended elsewhere.
        guard.emplace(*gadoCn, db::Transaction::begun);
        // Only the columns whose boxes this desk changed, against what it
        // loaded; what is one value in several columns (the login) is
        // compared with what it loaded whole.
        const QVariantMap now = boxValues();
        // Both rows are present but empty, so the loop can insert through "->" without a check.
        db::RowChange change{{}, db::Row{}, db::Row{}};
        const db::ColumnGroups& groups = db::ColumnGroups::of(QStringLiteral("SYS_OPE"));
        for (const QString& c : columns()) {
            // Compared with m_shown and not with m_loaded: a null mltls shows as unticked, which
            // boxValues() calls 1 both times, so it stays null in the row.
            if (!db::sameValue(now.value(c), m_shown.value(c))) {
                change.wanted->insert(c, now.value(c));
                // A changed password alone puts only mlpwd into wanted, but the loaded account and
                // switch go along, so another desk's change of either is noticed too.
                for (const QString& g : groups.groupOf(c))
                    change.loaded->insert(canonical(g), m_loaded.value(canonical(g)));
            }
        }
        db::RowWriter writer(*gadoCn, QStringLiteral("SYS_OPE"), {});
        // Read inside the transaction; a row gone since loading ends the save through the handler,
        // which rolls back.
        const std::optional<db::Row> stored = writer.read({}, columns());
        if (!stored)
            throw db::Error(QStringLiteral("SYS_OPE: 運用情報なし"));
        // The clinic name proposed for a signature never stored is stored with
        // the save, unless another desk has stored one meanwhile.
        const QString footer = QStringLiteral("mailfooter");
        // The proposal equals m_shown, so the loop above passed it by. It is added only if the
        // column was null at loading and still is, and the box has not been emptied.
        if (!change.wanted->contains(footer) && m_loaded.value(footer).isNull() &&
            stored->value(footer).isNull() && !now.value(footer).isNull()) {
            change.loaded->insert(footer, m_loaded.value(footer));
            change.wanted->insert(footer, now.value(footer));
        }
        // With no edits nothing is written, yet the save goes on to commit and reports success as
        // usual.
        const std::vector<db::Collision> collisions =
            change.wanted->isEmpty() ? std::vector<db::Collision>{} : writer.apply({change});
        if (!collisions.empty()) {
            // Nothing written: the roll-back first. The stored settings become
            // what the window loaded, every box this desk changed is typed in
            // again (a second save writes them knowingly), and the box names
            // each collided field with both desks' values; the field keeps the
            // collision's mark, with the other desk's value as its tip, until
            // a save goes through.
            inTran = false;
            guard.reset();
            QApplication::restoreOverrideCursor();
            // Taken before Form_Load overwrites the boxes. The reload itself must follow the
            // roll-back, so that it reads the stored row outside the abandoned transaction.
            const Boxes typed = boxes();
            Form_Load();
            // A copy of the other desk's values, as the boxes show them right after the reload;
            // "now" still holds this desk's. The message needs both.
            const QVariantMap storedShown = m_shown;
            // Every box this desk changed, and the rest of the value it is
            // part of (the login: switch, account and password), as typed.
            for (const QString& c : groups.widened(change.wanted->keys()))
                restore(typed, c);
            m_marks.clear();
            QList<CollidedItem> items;
            QStringList named;
            for (const db::Collision& col : collisions) {
                // The first column of the group stands for all of it, so collisions on both mluser
                // and mlpwd give one line in the message.
                const QString c = canonical(groups.groupOf(col.column).first()).toLower();
                if (named.contains(c))
                    continue;
                named << c;
                const CollidedItem shown{columnCaption(c), itemValue(c, storedShown), itemValue(c, now)};
                // Every box of the group gets the mark, including those whose own column did not
                // collide, since the value is judged as one.
                for (const QString& part : groups.groupOf(c))
                    m_marks.mark(boxOf(part), GfncCollidedTip(shown));
                items.append(shown);
            }
            GfncTellCollided(kTitle, items);
            return;
        }
        inTran = false;
        // If the commit fails, m_loaded and m_shown stay as they were, so the next save finds the
        // same boxes changed and tries them again.
        if (const int committed = GfncCommitTran(gadoCn, QStringLiteral("この画面を開き直し、設定が保存されたかどうかを確かめてください。"));
            committed != -1) {
            QApplication::restoreOverrideCursor();
            if (committed == kBusy)
                GsubMailBusyBox();
            return;
        }
        // The window now stands for what it stored.
        for (auto it = change.wanted->constBegin(); it != change.wanted->constEnd(); ++it)
            m_loaded.insert(it.key(), it.value());
        // From here on these values count as unedited, so a second press of the button writes
        // nothing unless a box changes again. Columns not written keep the values loaded earlier,
        // which their boxes still show.
        m_shown = now;
        m_marks.clear();
        GfncIsoLation0(gadoCn);
        QApplication::restoreOverrideCursor();
        GfncDlg(kTitle, 57, {kTitle});
    } catch (const db::Error& e) {
        // Reached with inTran set only if the error came between the begin and the commit or
        // collision branch.
        if (inTran)
            GfncRollBackTran(gadoCn);
        QApplication::restoreOverrideCursor();
        if (e.busy())
            GsubMailBusyBox();
        else {
            // A database may quote the failing row; the password never goes to the log.
            QString why = e.text();
            // The test for an empty password matters: replacing an empty text would put the stars
            // in front of each character of the message.
            if (!txtPassword->text().isEmpty())
                why.replace(txtPassword->text(), QStringLiteral("****"));
            GfncErrLog(QStringLiteral("2300"), QStringLiteral("frmMlSet.cmdSave_Click"), 1, {why});
        }
    }
}

void frmMlSet::cmdClose_Click()
{
    // Closes without asking, so edits not yet saved are dropped.
    reject();
}
