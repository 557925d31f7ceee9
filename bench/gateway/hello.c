/* Baseline CGI for the gateway benchmark: the cheapest possible CGI answer, a fixed page of
 * the same size as the host's test page (2,048 bytes of HTML). */
#include <stdio.h>
#include <string.h>

int main(void) {
    static char page[2048 + 1];
    const char *head = "<html><body><p>";
    const char *tail = "</p></body></html>\n";
    size_t n = sizeof page - 1;
    memset(page, 'x', n);
    memcpy(page, head, strlen(head));
    memcpy(page + n - strlen(tail), tail, strlen(tail));
    printf("Content-Type: text/html\nContent-Length: %zu\n\n", n);
    fwrite(page, 1, n, stdout);
    return 0;
}
