#include "common/mdlUtility.h"

#include <QComboBox>

int GfncGetErrMsg(int, ErrMsgRec&, ConnectionPtr&) { return 0; }
QVariant GfncNzDef(const QVariant& value, const QVariant&) { return value; }
QVariant GfncEmptyDef(const QVariant& value, const QVariant&) { return value; }
void GfncSetDrCombo(QComboBox*) {}
void GfncSetCboItemData(QComboBox*, qint32) {}
int GfncCalcAge(const QVariant&) { return 0; }
QVariant GfncReplaceStr(const QVariant& value, const QString&, const QString&) { return value; }
QString GfncHalfKanaOnly(const QString& s) { return s; }
QString GfncAddWhere(const QString& w, const QString&) { return w; }
int GfncGetRstCount(const RecordsetPtr&, qint32& n) { n = 0; return -1; }
