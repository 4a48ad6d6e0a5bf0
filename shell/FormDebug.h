#pragma once
// The debugger's tool window: empty, kept above the main window.
#include <QWidget>

class TDebugForm : public QWidget {
  Q_OBJECT
public:
  explicit TDebugForm(QWidget* Parent = nullptr);
};

extern TDebugForm* DebugForm;
