// tools/vdpeer started by a test: its ports once it listens; it ends when its standard input does, which the
// destructor closes before it waits for the process.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

class CPeerProcess {
public:
    // program: the path of vdpeer; args: its arguments.
    CPeerProcess(const char* program, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC)) return;
        if (pipe2(out, O_CLOEXEC)) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<char*> argv = {(char*)program};
        for (const std::string& arg : args)
            argv.push_back((char*)arg.c_str());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&m_pid, program, &actions, nullptr, argv.data(), environ)) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        FILE* output = fdopen(out[0], "r");
        unsigned port = 0, portalPort = 0;
        if (output && fscanf(output, "vdpeer %u %u", &port, &portalPort) == 2) {
            m_port = (uint16_t)port;
            m_portalPort = (uint16_t)portalPort;
        }
        if (output) fclose(output);
    }
    ~CPeerProcess() {
        if (m_input >= 0) close(m_input);
        if (m_pid) waitpid(m_pid, nullptr, 0);
    }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    uint16_t Port() const { return m_port; } // 0 when it did not start
    uint16_t PortalPort() const { return m_portalPort; }

private:
    pid_t m_pid = 0;
    int m_input = -1;
    uint16_t m_port = 0;
    uint16_t m_portalPort = 0;
};
