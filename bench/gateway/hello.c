/* Baseline CGI for the gateway benchmark: the cheapest possible CGI answer, a fixed page of
 * PAGE_SIZE bytes of HTML (the size of the page the instance answers). */
#include <stdio.h>

#include "page.h"

int main(void) {
    size_t n = make_page();
    printf("Content-Type: text/html\nContent-Length: %zu\n\n", n);
    fwrite(page, 1, n, stdout);
    return 0;
}
