/*
 * Loads the chosen kind's text just before each modal run.
 */
#include "mail/frmRcMlEdit.h"

frmRcMlEdit::frmRcMlEdit(QWidget* parent)
    : MailTextEditor(parent, false, QStringLiteral("frmRcMlEdit"))
{
}

int frmRcMlEdit::exec()
{
    Form_Load();
    return MailTextEditor::exec();
}
