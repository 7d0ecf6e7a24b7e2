// A console stand-in for the single-instance tests: takes the session's lock
// or gives way, prints what happens and runs until its standard input closes.
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstring>
#include <unistd.h>

namespace {

void Say(const char* line)
{
    // One write per line: the listener's thread prints too.
    (void)!::write(STDOUT_FILENO, line, std::strlen(line));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using Ostrel::Platform::SingleInstance;
    auto instance = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    if (!instance) {
        Say("second\n");
        return 0;
    }
    instance->StartListening([] { Say("activated\n"); });
    Say("listening\n");
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
    instance->Dispose();
    return 0;
}
