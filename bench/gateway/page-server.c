/* Baseline for the gateway benchmark: the page server behind relay-fcgi.c. Like an instance, it
 * serves one connection at a time: it reads the request, writes a fixed page of PAGE_SIZE bytes
 * in CGI form and closes the connection. Usage: page-server PORT */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "page.h"

int main(int argc, char **argv) {
    static char answer[PAGE_SIZE + 128];
    char request[8192];
    size_t n = make_page();
    int length = snprintf(answer, sizeof answer, "Content-Type: text/html\r\nContent-Length: %zu\r\n\r\n%s", n, page);
    int one = 1;
    struct sockaddr_in address = {0};
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (argc < 2 || listener < 0) return 2;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 4) != 0) return 1;
    for (;;) {
        int connection = accept(listener, NULL, NULL);
        if (connection < 0) continue;
        if (read(connection, request, sizeof request) > 0) write(connection, answer, (size_t)length);
        shutdown(connection, SHUT_RDWR);
        close(connection);
    }
}
