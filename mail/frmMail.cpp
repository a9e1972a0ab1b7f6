#include "mail/frmMail.h"

#include "common/mdlCOM.h"
#include "mail/mdlMail.h"
#include "platform/widgets/screenfit.h"
#include "platform/widgets/wholetext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

// The least size of the body's box; the note below it is as wide.
constexpr int kBodyWidth = 520;
constexpr int kBodyHeight = 360;

} // namespace

frmMail::frmMail(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMail"));
    setWindowTitle(QStringLiteral("メール・プレビュー"));
    setModal(true);
    // A subject longer than the room shows its start, with the whole line as
    // its tip: it never makes the preview wider.
    lblSubject = new QLabel(this);
    lblSubject->setObjectName(QStringLiteral("lblSubject"));
    lblSubject->setTextFormat(Qt::PlainText);
    lblSubject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblText = new QLabel;
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(lblText);
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(kBodyWidth, kBodyHeight);
    lblUnsendable = new QLabel(this);
    lblUnsendable->setObjectName(QStringLiteral("lblUnsendable"));
    lblUnsendable->setTextFormat(Qt::PlainText);
    lblUnsendable->setWordWrap(true);
    lblUnsendable->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    lblUnsendable->setVisible(false);
    cmdClose = new QPushButton(QStringLiteral("閉じる(ESC)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("件名："), this), 0, 0);
    g->addWidget(lblSubject, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("本文："), this), 1, 0, Qt::AlignTop);
    g->addWidget(scroll, 1, 1);
    g->addWidget(lblUnsendable, 2, 1);
    auto* b = new QHBoxLayout;
    b->addStretch(1);
    b->addWidget(cmdClose);
    g->addLayout(b, 3, 0, 1, 2);
    connect(cmdClose, &QPushButton::clicked, this, &frmMail::cmdClose_Click);
    widgets::keepWithinScreen(this);
}

void frmMail::cmdClose_Click()
{
    reject();
}

int GfncSetMail(frmMail& dlg, const QString& strSubject, const QString& strText)
{
    QString text = strText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    widgets::setStoredText(dlg.lblSubject, strSubject);
    dlg.lblText->setText(text);
    const QString note = GfncMailTextNote({strSubject, strText});
    dlg.lblUnsendable->setText(note);
    dlg.lblUnsendable->setVisible(!note.isEmpty());
    // The note's lines at the least width it gets: the window is never made
    // lower than they need (a window is opened at most two thirds of the
    // screen high).
    dlg.lblUnsendable->setMinimumHeight(note.isEmpty() ? 0 : dlg.lblUnsendable->heightForWidth(kBodyWidth));
    return -1;
}
