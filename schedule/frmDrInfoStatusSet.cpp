#include "schedule/frmDrInfoStatusSet.h"

#include "common/mdlCOM.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/mdlGlobal.h"
#include "common/sysope.h"
#include "common/mdlDB.h"
#include "schedule/scheduleSave.h"
#include "platform/widgets/maskbox.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The "hh:nn" boxes: digits in the form of a time, an empty place shown as
// "_", so that an empty box reads "__:__".
const QString kTimeMask = QStringLiteral("99:99;_");

// A time box takes a one-digit hour as it is written: "9:30" typed is 09:30.
// The colon typed behind a single hour digit puts a "0" before it and goes on
// to the minutes (the mask alone would take it as no character and fill the
// hour's second place with the next digit, "93:0_"). Leaving the box shows a
// time in another form ("9_:30") as "hh:mm".
class TimeBox : public widgets::MaskBox {
public:
    explicit TimeBox(QWidget* parent) : widgets::MaskBox(parent)
    {
        setMask(kTimeMask);
        setFixedWidth(60);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        const QString typed = e->text();
        const bool colon = typed == QStringLiteral(":") || typed == QStringLiteral("：");
        if (colon && !hasSelectedText() && cursorPosition() <= 2) {
            const QString shown = displayText();   // "h_:__" / "_h:__"
            QString hour;
            for (int i = 0; i < 2 && i < shown.size(); ++i)
                if (shown.at(i).isDigit())
                    hour += shown.at(i);
            if (hour.size() == 1) {
                setText(QLatin1Char('0') + hour + shown.mid(2));
                setCursorPosition(3);
                e->accept();
                return;
            }
            if (hour.size() == 2) {
                setCursorPosition(3);
                e->accept();
                return;
            }
        }
        widgets::MaskBox::keyPressEvent(e);
    }

    void focusOutEvent(QFocusEvent* e) override
    {
        const QString n = GfncNormalTime(text());
        if (!n.isEmpty() && n != text())
            setText(n);
        widgets::MaskBox::focusOutEvent(e);
    }
};

} // namespace

QString frmDrInfoStatusSet::boxText(const QLineEdit* box)
{
    const QString t = box->text().trimmed();
    return QString(t).remove(QLatin1Char(':')).trimmed().isEmpty() ? QString() : t;
}

frmDrInfoStatusSet::frmDrInfoStatusSet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDrInfoStatusSet"));
    setWindowTitle(QStringLiteral("不在時間"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    for (int k = 0; k < 8; ++k) {
        grid->addWidget(new QLabel(QStringLiteral("%1：").arg(k + 1), this), k, 0);
        txtStart[k] = new TimeBox(this);
        txtStart[k]->setObjectName(QStringLiteral("txtStart_%1").arg(k));
        txtEnd[k] = new TimeBox(this);
        txtEnd[k]->setObjectName(QStringLiteral("txtEnd_%1").arg(k));
        grid->addWidget(txtStart[k], k, 1);
        grid->addWidget(new QLabel(QStringLiteral("～"), this), k, 2);
        grid->addWidget(txtEnd[k], k, 3);
    }
    cmdSet = new QPushButton(QStringLiteral("OK(&O)"), this);
    cmdSet->setObjectName(QStringLiteral("cmdSet"));
    cmdClose = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    grid->addWidget(cmdSet, 8, 1);
    grid->addWidget(cmdClose, 8, 3);
    connect(cmdSet, &QPushButton::clicked, this, &frmDrInfoStatusSet::cmdSet_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

void frmDrInfoStatusSet::copyToHandOver()
{
    // A time is handed over as "hh:mm" ("9:30" becomes "09:30"), so that the
    // ranges compare as texts; what is no time goes as typed (the checks
    // refuse it).
    gudtAbsenceTime.resize(8);
    for (int k = 0; k < 8; ++k)
        gudtAbsenceTime[k] = {GfncNormalTimeOrText(boxText(txtStart[k])), GfncNormalTimeOrText(boxText(txtEnd[k]))};
}

int frmDrInfoStatusSet::exec()
{
    PVintSetFlag = 0;
    gudtAbsenceTime.clear();
    copyToHandOver();
    return QDialog::exec();
}

bool frmDrInfoStatusSet::fncChkValueTime()
{
    const QString title = QStringLiteral("不在時間");
    SysOpeRec ope;
    if (GfncGetSysOpe(ope, gadoCn) != -1)
        return false;
    const int unit = GfncGetMiniTime(ope.minitime);
    if (unit <= 0)
        return false;
    bool used = false;
    for (int k = 0; k < 8; ++k) {
        const QString s = boxText(txtStart[k]), e = boxText(txtEnd[k]);
        if (s.isEmpty() && e.isEmpty())
            continue;
        if (!schedule::checkRange(title, s, e, unit, schedule::rangeName(k)))
            return false;
        used = true;
    }
    if (!used)
        return GfncDlg(title, 101, {QString()}) == 6;
    return true;
}

void frmDrInfoStatusSet::cmdSet_Click()
{
    // A failure of the check is the check's own (5404); the dialog stays open.
    try {
        if (!fncChkValueTime())
            return;
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5404"), QStringLiteral("frmDrInfoStatusSet.fncChkValueTime"), 1,
                   {QString::fromLocal8Bit(e.what())});
        return;
    }
    try {
        PVintSetFlag = 1;
        copyToHandOver();
        accept();
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("5400"), QStringLiteral("frmDrInfoStatusSet.cmdSet_Click"), 1,
                   {QString::fromLocal8Bit(e.what())});
    }
}
