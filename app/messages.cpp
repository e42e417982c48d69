// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "app/messages.h"

#include <QString>
#include <QtGlobal>

namespace app {

namespace {

QtMessageHandler previous = nullptr;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && isRuntimeDirUnsetNotice(message.toStdString()))
        return;
    if (previous)
        previous(type, context, message);
}

}

bool isRuntimeDirUnsetNotice(std::string_view message)
{
    return message.starts_with("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ");
}

void quietRuntimeDirUnsetNotice()
{
    // Qt hands back its own default handler when none was installed before.
    previous = qInstallMessageHandler(filter);
}

}
