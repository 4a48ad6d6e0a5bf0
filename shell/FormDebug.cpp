/*
 * Sets the debugger window's flags, object name and starting size.
 */
#include "shell/FormDebug.h"

TDebugForm* DebugForm = nullptr;

TDebugForm::TDebugForm(QWidget* Parent) : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("DebugForm");
  resize(229, 443);
}
