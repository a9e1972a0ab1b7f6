#include "mail/frmMail.h"

#include "common/mdlCOM.h"
#include "mail/mdlMail.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

frmMail::frmMail(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMail"));
    setWindowTitle(QStringLiteral("メール・プレビュー"));
    setModal(true);
    lblSubject = new QLabel(this);
    lblSubject->setObjectName(QStringLiteral("lblSubject"));
    lblSubject->setTextFormat(Qt::PlainText);
    lblText = new QLabel;
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(lblText);
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(520, 360);
    lblUnsendable = new QLabel(this);
    lblUnsendable->setObjectName(QStringLiteral("lblUnsendable"));
    lblUnsendable->setTextFormat(Qt::PlainText);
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
}

void frmMail::cmdClose_Click()
{
    reject();
}

int GfncSetMail(frmMail& dlg, const QString& strSubject, const QString& strText)
{
    QString text = strText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    dlg.lblSubject->setText(strSubject);
    dlg.lblText->setText(text);
    const QString note = GfncMailTextNote({strSubject, strText});
    dlg.lblUnsendable->setText(note);
    dlg.lblUnsendable->setVisible(!note.isEmpty());
    return -1;
}
