#include "mail/frmMlSet.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlUtility.h"
#include "platform/smtp/smtp.h"
#include "platform/widgets/textbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <optional>

namespace {

const QString kTitle = QStringLiteral("メール設定");
const QString kSelect = QStringLiteral("SELECT * FROM SYS_OPE ORDER BY dentname");

bool blank(const QString& s)
{
    return s.trimmed().isEmpty();
}

QVariant valueOrNull(const QString& s)
{
    return blank(s) ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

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
    txtMailFooter->setTabChangesFocus(true);
    grid->addWidget(label(QStringLiteral("署名：")), row, 0, Qt::AlignTop);
    grid->addWidget(txtMailFooter, row++, 1, 1, 2);

    cmdSave = new QPushButton(QStringLiteral("登録(&S)"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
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

    chkAuth_Click();
    Form_Load();
}

void frmMlSet::openModal(QWidget* parent)
{
    frmMlSet dlg(parent);
    dlg.exec();
}

QString frmMlSet::timeOutText(int position)
{
    const int minutes = (position + 1) / 2;
    const int seconds = ((position + 1) % 2) * 30;
    QString s;
    if (minutes != 0)
        s += QString::number(minutes) + QStringLiteral("分");
    if (seconds != 0)
        s += QString::number(seconds) + QStringLiteral("秒");
    return s;
}

void frmMlSet::Form_Load()
{
    try {
        RecordsetPtr rs;
        const int rc = GfncOpenRecordset(rs, kSelect, 3, 1, gadoCn);
        if (rc == kBusy)
            GfncDlg(34);
        if (rc != -1)
            return;
        if (rs->eof()) {
            GfncCloseRecordset(rs);
            throw db::Error(QStringLiteral("SYS_OPE: 運用情報なし"));
        }
        txtSmtp->setText(rs->text(QStringLiteral("Smtp")));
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
        const qint64 t = qBound(qint64(30000), rs->integer(QStringLiteral("mlsvto"), 0), qint64(300000));
        sldSvrTimeOut->setValue(int(t / 30000) - 1);
        const QVariant footer = rs->value(QStringLiteral("mailfooter"));
        txtMailFooter->setPlainText(footer.isNull() ? rs->text(QStringLiteral("dentname")) : footer.toString());
        const QVariant tls = rs->value(QStringLiteral("mltls"));
        chkNoTls->setChecked(!tls.isNull() && tls.toInt() == 0);
        GfncCloseRecordset(rs);
        sldSvrTimeOut_Change();
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("2301"), QStringLiteral("frmMlSet.Form_Load"), 1, {e.text()});
    }
}

void frmMlSet::chkAuth_Click()
{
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

void frmMlSet::cmdSave_Click()
{
    bool inTran = false;
    std::optional<db::Transaction> guard;  // rolls back on any exit but the commit
    try {
        if (blank(txtSmtp->text()) || blank(txtMyAdd->text())) {
            RecordsetPtr rs;
            const int rc = GfncOpenRecordset(
                rs,
                QStringLiteral("SELECT ptid FROM PATIENT WHERE Outtype = 1 AND (Conff = 1 OR Comef = 1 OR "
                               "recallf = 1) LIMIT 1"),
                3, 1, gadoCn);
            if (rc == kBusy)
                GfncDlg(34);
            if (rc != -1)
                return;
            const bool any = !rs->eof();
            GfncCloseRecordset(rs);
            if (any) {
                GfncDlg(kTitle, 4, {QStringLiteral("送信メールサーバまたは差出人メールアドレス")});
                return;
            }
        }
        if (chkAuth->isChecked() && (blank(txtPassword->text()) || blank(txtUserName->text()))) {
            GfncDlg(kTitle, 4, {QStringLiteral("アカウント名またはパスワード")});
            return;
        }
        // An unencrypted connection only ever goes to a server of the clinic's
        // own network, so that the password never crosses the internet in the clear.
        if (chkNoTls->isChecked()) {
            QString host;
            if (!smtp::splitHostPort(txtSmtp->text(), &host, nullptr) || !smtp::isLocalHost(host)) {
                GfncDlg(kTitle, 4501);
                return;
            }
        }

        QApplication::setOverrideCursor(Qt::WaitCursor);
        repaint();
        if (const int begun = GfncBiginTran(gadoCn); begun != -1) {
            QApplication::restoreOverrideCursor();
            if (begun == kBusy)
                GfncDlg(34);
            return;
        }
        inTran = true;
        guard.emplace(*gadoCn, db::Transaction::begun);
        const bool auth = chkAuth->isChecked();
        const QVariant null(QMetaType::fromType<QString>());
        const int n = gadoCn->execute(
            QStringLiteral("UPDATE SYS_OPE SET Smtp = ?, Pop = ?, mluser = ?, mlpwd = ?, myadd = ?, mlsvto = ?, "
                           "mailfooter = ?, mltls = ?"),
            {valueOrNull(txtSmtp->text()), auth ? QVariant(QStringLiteral("on")) : null,
             auth ? valueOrNull(txtUserName->text()) : null, auth ? valueOrNull(txtPassword->text()) : null,
             valueOrNull(txtMyAdd->text()), (sldSvrTimeOut->value() + 1) * 30000,
             valueOrNull(txtMailFooter->toPlainText()), chkNoTls->isChecked() ? 0 : 1});
        if (n == 0)
            throw db::Error(QStringLiteral("SYS_OPE: 運用情報なし"));
        inTran = false;
        if (const int committed = GfncCommitTran(gadoCn); committed != -1) {
            QApplication::restoreOverrideCursor();
            if (committed == kBusy)
                GfncDlg(34);
            return;
        }
        GfncIsoLation0(gadoCn);
        QApplication::restoreOverrideCursor();
        GfncDlg(kTitle, 57, {kTitle});
    } catch (const db::Error& e) {
        if (inTran)
            GfncRollBackTran(gadoCn);
        QApplication::restoreOverrideCursor();
        if (e.busy())
            GfncDlg(34);
        else {
            // A database may quote the failing row; the password never goes to the log.
            QString why = e.text();
            if (!txtPassword->text().isEmpty())
                why.replace(txtPassword->text(), QStringLiteral("****"));
            GfncErrLog(QStringLiteral("2300"), QStringLiteral("frmMlSet.cmdSave_Click"), 1, {why});
        }
    }
}

void frmMlSet::cmdClose_Click()
{
    reject();
}
