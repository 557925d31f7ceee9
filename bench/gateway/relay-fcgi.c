/* Baseline for the gateway benchmark: the floor of a two-process design. A FastCGI program on
 * Debian's libfcgi that does nothing but relay each request over a fresh TCP connection to a
 * page server (page-server.c) and copy its answer back, as the gateway does with an instance,
 * with a worker thread per request in flight. What it costs above C FastCGI is what one
 * loopback connection per request costs, before any gateway or application work. */
#include <arpa/inet.h>
#include <fcgiapp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define WORKERS 4

static struct sockaddr_in server;

static void relay(FCGX_Request *request) {
    /* a request head of the size the gateway sends */
    static const char head[] = "GET /fcgi/Plover/Hello@vm/Main.pv HTTP/1.1\nx-plover-documentroot: /srv/htdocs\n"
                               "x-plover-remote-addr: 127.0.0.1\nuser-agent: wrk\ncontent-length: 0\n\n";
    char buffer[65536];
    ssize_t n;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    if (connect(s, (struct sockaddr *)&server, sizeof server) == 0 && write(s, head, sizeof head - 1) > 0)
        while ((n = read(s, buffer, sizeof buffer)) > 0) FCGX_PutStr(buffer, (int)n, request->out);
    close(s);
}

static void *serve(void *unused) {
    FCGX_Request request;
    (void)unused;
    FCGX_InitRequest(&request, 0, 0);
    while (FCGX_Accept_r(&request) >= 0) {
        relay(&request);
        FCGX_Finish_r(&request);
    }
    return NULL;
}

int main(int argc, char **argv) {
    pthread_t workers[WORKERS];
    const char *port = getenv("PAGE_SERVER_PORT");
    (void)argc;
    (void)argv;
    server.sin_family = AF_INET;
    server.sin_port = htons((unsigned short)atoi(port ? port : "0"));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FCGX_Init();
    for (int i = 1; i < WORKERS; ++i) pthread_create(&workers[i], NULL, serve, NULL);
    serve(NULL);
    return 0;
}
