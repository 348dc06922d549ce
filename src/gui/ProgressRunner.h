// Long work (unpacking, packing, clearing folders) on a worker thread behind a modal progress
// dialog, so the window keeps painting and no second operation can start in the middle.
#pragma once

#include <QString>
#include <functional>

#include "platform/Progress.h"

class QWidget;

namespace qv {

// Runs work on a worker thread and returns when it has ended. Meanwhile an application-modal
// progress dialog over parent shows label and the reported progress; it cannot be cancelled or
// closed. An exception thrown by work is rethrown here, on the calling thread.
void RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const ProgressFn&)>& work);

}  // namespace qv
