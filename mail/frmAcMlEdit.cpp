/*
 * Sets the base editor to text kind 7 with default wording for this mail, then calls Form_Load
 * last, so that the loaded text replaces the defaults.
 */
#include "mail/frmAcMlEdit.h"

#include <QLineEdit>
#include <QPlainTextEdit>

frmAcMlEdit::frmAcMlEdit(QWidget* parent)
    : MailTextEditor(parent, true, QStringLiteral("frmAcMlEdit"))
{
    m_msgid = 7;
    // Seen only when the clinic's row cannot be loaded.
    txtSubject->setText(QStringLiteral("予約確認の案内"));
    txtText2->setPlainText(QStringLiteral("に予約確認の案内でメールさせて頂いております。\n\nご予約は"));
    txtText3->setPlainText(QStringLiteral("になっております。\n\n来院をお待ちしております。お間違えのないよう、\n"
                                          "お気を付けてお越し下さい。"));
    Form_Load();
}
