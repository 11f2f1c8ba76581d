#include "support/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

constexpr const char* kProgram = "/usr/sbin/ser2net";

// A network namespace of the process's own with loopback up: every port is free there. Once
// per process; false where the process may not.
bool privateNetwork() {
    static const bool done = [] {
        if (::unshare(CLONE_NEWNET) != 0) return false;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        // Loopback alone counts as no address for a look-up with AI_ADDRCONFIG (ser2net's):
        // one more, on loopback too, never routed anywhere.
        ifreq alias{};
        std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x0AFFFF01);  // 10.255.255.1
        std::memcpy(&alias.ifr_addr, &address, sizeof address);
        up = up && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
        ::close(fd);
        return up;
    }();
    return done;
}

bool portFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The ports listening on 127.0.0.1 or any address in this network namespace, from
// /proc/net/tcp: no connection made, so no session that would hold a device a moment longer.
std::vector<std::uint16_t> listeningPorts() {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    std::vector<std::uint16_t> ports;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state != "0A") continue;  // LISTEN
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        ports.push_back(
            static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
    return ports;
}

}  // namespace

bool Ser2netServer::available() {
    return ::access(kProgram, X_OK) == 0;
}

Ser2netServer::Ser2netServer(std::vector<std::string> devices, std::string preload)
    : devices_(std::move(devices)), preload_(std::move(preload)) {
    char pattern[] = "/tmp/kx-ser2net-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch directory");
    directory_ = pattern;
    const std::uint16_t needed = static_cast<std::uint16_t>(2 * devices_.size());
    if (privateNetwork()) {
        basePort_ = 7000;
        start();
        if (!listening(std::chrono::seconds(5)))
            throw std::runtime_error("ser2net did not listen:\n" + log());
        return;
    }
    std::mt19937 random(
        static_cast<unsigned>(::getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto base = static_cast<std::uint16_t>(20000 + random() % (32000 - 20000 - needed));
        bool free = true;
        for (std::uint16_t i = 0; i < needed && free; ++i) free = portFree(base + i);
        if (!free) continue;
        basePort_ = base;
        start();
        if (listening(std::chrono::seconds(5))) return;
        kill();
    }
    throw std::runtime_error("ser2net found no free ports:\n" + log());
}

Ser2netServer::~Ser2netServer() {
    kill();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string Ser2netServer::rfc2217Url(std::size_t index) const {
    return "rfc2217://127.0.0.1:" + std::to_string(basePort_ + 2 * index);
}

std::string Ser2netServer::tcpUrl(std::size_t index) const {
    return "tcp://127.0.0.1:" + std::to_string(basePort_ + 2 * index + 1);
}

void Ser2netServer::start() {
    std::ostringstream yaml;
    yaml << "%YAML 1.1\n---\n";
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const auto port = basePort_ + 2 * i;
        for (int raw = 0; raw < 2; ++raw) {
            yaml << "connection: &line" << i << (raw ? "tcp" : "rfc2217") << "\n"
                 << "  accepter: " << (raw ? "tcp" : "telnet(rfc2217),tcp") << ",127.0.0.1,"
                 << port + raw << "\n"
                 << "  connector: serialdev," << devices_[i] << ",9600n81,local\n"
                 << "  options:\n"
                 << "    max-connections: 1\n"
                 << "    chardelay: false\n"
                 << "    dev-to-net-bufsize: 4096\n";
        }
    }
    const std::string config = directory_ + "/ser2net.yaml";
    std::ofstream(config) << yaml.str();
    const std::string logPath = directory_ + "/ser2net.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string pidFile = directory_ + "/ser2net.pid";
    const char* argv[] = {kProgram,        "-d",   "-u", "-c", config.c_str(), "-P",
                          pidFile.c_str(), nullptr};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) environment.emplace_back(*e);
    }
    if (!preload_.empty()) {
        environment.push_back("LD_PRELOAD=" + preload_);
        environment.push_back("KX_TERMIOS_LOG=" + termiosLog());
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc =
        ::posix_spawn(&pid_, kProgram, &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start ser2net: ") + std::strerror(rc));
    }
}

bool Ser2netServer::listening(std::chrono::milliseconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return false;
        const auto ports = listeningPorts();
        bool all = true;
        for (std::size_t i = 0; i < 2 * devices_.size() && all; ++i) {
            all = std::find(ports.begin(), ports.end(), basePort_ + i) != ports.end();
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Ser2netServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void Ser2netServer::restart() {
    kill();
    start();
    if (!listening(std::chrono::seconds(5)))
        throw std::runtime_error("ser2net did not listen again:\n" + log());
}

std::string Ser2netServer::log() const {
    std::ifstream in(directory_ + "/ser2net.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
