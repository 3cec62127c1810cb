#include "nginx_site.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/socket_io.h"

namespace bench {
namespace {

std::string NginxBinary() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (access(candidate, X_OK) == 0) return candidate;
    return "nginx";
}

// A port nobody listens on now; nginx binds it a moment later.
int FreePort() {
    int port = 0;
    const socket_t s = fake::sock::BoundLoopback(-1, port);
    if (s == INVALID_SOCKET) return 0;
    fake::sock::Close(s, false);
    return port;
}

bool Accepts(int port) {
    const socket_t s = fake::sock::ConnectLoopback(port, 0);
    if (s == INVALID_SOCKET) return false;
    fake::sock::Close(s, false);
    return true;
}

// One worker, no access log, connections kept for all 3000 requests (nginx closes a connection
// after 1000 by default, which curl and the program would both pay for).
std::string NginxConfig(const std::string& dir, int port) {
    std::string conf;
    if (geteuid() == 0) conf += "user root;\n";  // the pages live in a private directory
    conf += "worker_processes 1;\ndaemon off;\npid " + dir + "/nginx.pid;\n";
    conf += "error_log " + dir + "/error.log warn;\n";
    conf += "events { worker_connections 64; }\n";
    conf += "http {\n  access_log off;\n  default_type text/html;\n  sendfile on;\n";
    conf += "  keepalive_requests 100000;\n  keepalive_timeout 60s;\n";
    conf += "  client_body_temp_path " + dir + "/body;\n  proxy_temp_path " + dir + "/proxy;\n";
    conf += "  fastcgi_temp_path " + dir + "/fastcgi;\n";
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
    conf += "    root " + dir + "/www;\n  }\n}\n";
    return conf;
}

}  // namespace

Nginx StartNginx(const TempDir& dir) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = FreePort();
        if (port == 0) continue;
        dir.Put("nginx.conf", NginxConfig(dir.path(), port));
        const std::string binary = NginxBinary();
        const std::string prefix = dir.path() + "/";
        const std::string conf = dir.File("nginx.conf");
        const std::string errors = dir.File("error.log");
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // nginx ends with the benchmark, however it ends
            execlp(binary.c_str(), binary.c_str(), "-p", prefix.c_str(), "-c", conf.c_str(), "-e",
                   errors.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) break;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts(port)) return {pid, port};
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken meanwhile
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return {};
}

void StopNginx(Nginx& n) {
    if (n.pid <= 0) return;
    kill(n.pid, SIGQUIT);
    waitpid(n.pid, nullptr, 0);
    n.pid = 0;
}

std::string NginxBase(const Nginx& n) { return "http://127.0.0.1:" + std::to_string(n.port); }

}  // namespace bench
