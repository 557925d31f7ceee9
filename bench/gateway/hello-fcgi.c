/* Baseline FastCGI program for the gateway benchmark: the cheapest FastCGI answer on Debian's
 * libfcgi, a fixed page of PAGE_SIZE bytes of HTML (the size of the page the instance answers).
 * It is the floor of any FastCGI design built on the same library. */
#include <fcgiapp.h>

#include "page.h"

int main(void) {
    size_t n = make_page();
    FCGX_Request request;
    FCGX_Init();
    FCGX_InitRequest(&request, 0, 0);
    while (FCGX_Accept_r(&request) >= 0) {
        /* the library's own printf knows no size_t conversion */
        FCGX_FPrintF(request.out, "Content-Type: text/html\r\nContent-Length: %d\r\n\r\n", (int)n);
        FCGX_PutStr(page, (int)n, request.out);
        FCGX_Finish_r(&request);
    }
    return 0;
}
