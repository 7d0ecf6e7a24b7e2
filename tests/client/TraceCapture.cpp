/*
 * Collects Qt messages of the "ostrel" category in one process-wide list: the constructor empties
 * it and installs the handler, and the destructor puts the previous handler back.
 */
#include "TraceCapture.h"

#include <QMutex>

#include <cstring>

namespace {

QMutex g_mutex;
QStringList g_lines;

} // namespace

TraceCapture::TraceCapture()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    m_previous = qInstallMessageHandler(&TraceCapture::Handler);
}

TraceCapture::~TraceCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList TraceCapture::Lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

void TraceCapture::Handler(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strcmp(context.category, "ostrel") == 0) {
        // Messages can come from any thread.
        QMutexLocker lock(&g_mutex);
        g_lines.append(message);
    }
}
