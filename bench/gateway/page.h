/* The baselines' page: PAGE_SIZE bytes of HTML (the size of the page the instance answers). */
#include <string.h>

#ifndef PAGE_SIZE
#define PAGE_SIZE 2048
#endif

static char page[PAGE_SIZE + 1];

/* Fills `page` and returns its length. */
static size_t make_page(void) {
    const char *head = "<html><body><p>";
    const char *tail = "</p></body></html>\n";
    size_t n = sizeof page - 1;
    memset(page, 'x', n);
    memcpy(page, head, strlen(head));
    memcpy(page + n - strlen(tail), tail, strlen(tail));
    return n;
}
