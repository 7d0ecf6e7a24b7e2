/*
 * Runs a TURN server as a child process for the lifetime of one object. The constructor just keeps
 * the settings; Start makes a temporary folder, spawns the server with its files in there, and
 * returns true once a UDP probe has been answered. The destructor ends the process and deletes the
 * folder, also after a Start that failed halfway, because m_pid and m_folder tell it how far Start
 * came. Url gives clients the same credentials and port that Start passes to the server.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace OstrelTest {

// coturn on one IPv4 address with one long-term user (tech / s3cret),
// relaying from ports minPort to maxPort. On 127.0.0.1 it relays between
// loopback peers too. Without Qt, so that the WebRTC library's tests use it
// as well.
class Turn
{
public:
    explicit Turn(int port, std::string address = "127.0.0.1", int minPort = 41000, int maxPort = 41100)
        : m_address(std::move(address)), m_port(port), m_minPort(minPort), m_maxPort(maxPort)
    {
    }

    // A copy would hold the same process and folder, and the first destructor to run would end
    // both for the other.
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    ~Turn()
    {
        if (m_pid > 0) {
            // The process is waited for before its folder goes, since its database and pid file
            // are in there; the wait also leaves no zombie.
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    int Port() const { return m_port; }

    // "turn:user:password@host:port?transport=udp"
    std::string Url() const { return "turn:tech:s3cret@" + m_address + ":" + std::to_string(m_port) + "?transport=udp"; }

    // False when coturn is not there or does not answer.
    bool Start()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char folder[] = "/tmp/ostrel-turn-XXXXXX";
        if (!mkdtemp(folder))
            return false;
        m_folder = folder;
        std::vector<std::string> arguments = {"turnserver", "-n", "--listening-ip=" + m_address, "--relay-ip=" + m_address,
                                              "--listening-port=" + std::to_string(m_port),
                                              "--min-port=" + std::to_string(m_minPort),
                                              "--max-port=" + std::to_string(m_maxPort), "--lt-cred-mech",
                                              "--user=tech:s3cret", "--realm=ostrel.test", "--no-tls", "--no-dtls",
                                              "--no-cli", "--log-file=stdout", "--pidfile=" + m_folder + "/turn.pid",
                                              "--userdb=" + m_folder + "/turn.db"};
        if (m_address == "127.0.0.1")
            arguments.push_back("--allow-loopback-peers");
        // argv points into the strings of arguments, so that vector must be complete by now and
        // outlive the spawn; a later push_back could move the strings.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&m_pid, "turnserver", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // After a failed spawn the value of m_pid is unspecified, and the destructor must not
            // signal it.
            m_pid = -1;
            return false;
        }
        return Answers();
    }

private:
    // Ready once it answers a STUN binding request.
    bool Answers() const
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return false;
        // Each receive waits at most 100 ms, then the loop sends again: a datagram sent before the
        // server listens is simply lost. Ten seconds allow for about a hundred tries.
        timeval timeout{0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(m_port));
        if (inet_pton(AF_INET, m_address.c_str(), &server.sin_addr) != 1) {
            close(fd);
            return false;
        }
        uint8_t binding[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42};
        for (int i = 8; i < 20; ++i)
            binding[i] = 7;
        bool answered = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            sendto(fd, binding, sizeof binding, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
            uint8_t answer[512];
            answered = recv(fd, answer, sizeof answer, 0) > 0;
        }
        close(fd);
        return answered;
    }

    std::string m_address;
    int m_port;
    int m_minPort;
    int m_maxPort;
    pid_t m_pid = -1;
    std::string m_folder;
};

}
