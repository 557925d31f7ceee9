/* Baseline CGI for the gateway benchmark: the cheapest possible CGI answer, a fixed page of
 * PAGE_SIZE bytes of HTML (the size of the page the instance answers). */
#include <stdio.h>
#include <string.h>

#ifndef PAGE_SIZE
#define PAGE_SIZE 2048
#endif

int main(void) {
    static char page[PAGE_SIZE + 1];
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
