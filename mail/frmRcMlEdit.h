#pragma once
// The recall text editor: the clinic's own text of a recall kind (1 to 6).

#include "mail/mailTextEditor.h"

class frmRcMlEdit : public MailTextEditor {
    Q_OBJECT

public:
    explicit frmRcMlEdit(QWidget* parent = nullptr);

    // The kind to edit; set before the window is shown (showing loads it).
    void setMsgid(int msgid) { m_msgid = msgid; }
    int exec() override;
};
