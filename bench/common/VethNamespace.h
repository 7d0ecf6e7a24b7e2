#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace OstrelBench {

// The peers may gather the veth addresses only inside the test namespace:
// outside it, runs this program again through the namespace script (as
// root). Returns only inside the namespace; outside it, exits on failure.
inline void EnterVethNamespace(int argc, char** argv, const char* script)
{
    if (qEnvironmentVariable("OSTREL_TEST_NETNS") == QStringLiteral("veth"))
        return;
    if (qEnvironmentVariableIsSet("OSTREL_BENCH_IN_NETNS")) {
        std::fprintf(stderr, "needs a network namespace of its own (run as root)\n");
        std::exit(2);
    }
    setenv("OSTREL_BENCH_IN_NETNS", "1", 1);
    std::vector<char*> args { const_cast<char*>("sh"), const_cast<char*>(script) };
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv("/bin/sh", args.data());
    std::perror("exec");
    std::exit(2);
}

} // namespace OstrelBench
