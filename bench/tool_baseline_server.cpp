// The floor for the host's connection handling: accept one connection at a time, read one
// request head, write a fixed answer of the same shape and size as Rundle's test page, close.
// No parsing, no objects. Compare Rundle against it in the same run with tool_loadclient.
//
//   tool_baseline_server PORT [PAGE_BYTES=2048]

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PORT [PAGE_BYTES]\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const int port = atoi(argv[1]);
    const size_t pageBytes = argc > 2 ? static_cast<size_t>(atol(argv[2])) : 2048;
    std::string answer = "HTTP/1.0 200 Harth Plover\ncontent-type: text/html\ncontent-length: " +
                         std::to_string(pageBytes) + "\n\n" + std::string(pageBytes, 'x');

    int listening = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || listen(listening, 4) < 0) {
        perror("baseline server");
        return 1;
    }
    char buffer[8192];
    for (;;) {
        int fd = accept(listening, nullptr, nullptr);
        if (fd < 0) continue;
        // Read until the empty line that ends the head (the load client sends no content).
        std::string head;
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<size_t>(n));
            if (head.find("\n\n") != std::string::npos || head.find("\r\n\r\n") != std::string::npos) break;
            if (head.size() > 65536) break;
        }
        size_t done = 0;
        while (done < answer.size()) {
            ssize_t n = write(fd, answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
}
