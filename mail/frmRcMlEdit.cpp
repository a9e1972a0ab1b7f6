#include "mail/frmRcMlEdit.h"

frmRcMlEdit::frmRcMlEdit(QWidget* parent)
    : MailTextEditor(parent, false, QStringLiteral("5700"), QStringLiteral("frmRcMlEdit"))
{
}

int frmRcMlEdit::exec()
{
    Form_Load();
    return MailTextEditor::exec();
}
