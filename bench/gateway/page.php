<?php
// Baseline for the gateway benchmark: php-cgi started per request, answering a fixed page of
// the size of the page the instance answers (filled in by run.sh).
$head = "<html><body><p>";
$tail = "</p></body></html>\n";
header("Content-Type: text/html");
echo $head, str_repeat("x", @PAGE_SIZE@ - strlen($head) - strlen($tail)), $tail;
