<?php
// Baseline for the gateway benchmark: php-cgi started per request, answering a fixed page of
// the same size as the host's test page (2,048 bytes of HTML).
$head = "<html><body><p>";
$tail = "</p></body></html>\n";
header("Content-Type: text/html");
echo $head, str_repeat("x", 2048 - strlen($head) - strlen($tail)), $tail;
