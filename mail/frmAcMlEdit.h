#pragma once
// The reservation-confirmation text editor: the clinic's own text of kind 7,
// with the booking's date and time between its second and third parts.

#include "mail/mailTextEditor.h"

class frmAcMlEdit : public MailTextEditor {
    Q_OBJECT

public:
    explicit frmAcMlEdit(QWidget* parent = nullptr);
};
