<?php
// The peers' page in PHP: the conversation's counter in the session (files, PHPSESSID cookie),
// and the rows made into an array first, then printed with every text escaped.
session_start();
$_SESSION['count'] = ($_SESSION['count'] ?? 0) + 1;
$n = (int)($_GET['rows'] ?? 100);
$notes = ['plain text', 'Fish & chips', 'a <b>tag</b> shown as text', 'x < y', 'more plain text'];
$rows = [];
for ($i = 1; $i <= $n; $i++) {
    $rows[] = ['number' => $i, 'name' => "Item $i", 'note' => $notes[$i % 5], 'amount' => $i * 37];
}
function h($text) { return htmlspecialchars((string)$text, ENT_QUOTES | ENT_HTML401, 'UTF-8'); }
?>
<html><head><title>Peers</title></head><body>
<h1>Rows</h1>
<p>Visit <?= h($_SESSION['count']) ?> of this conversation.</p>
<form method="post"><input type="submit" value="Again"></form>
<table>
<tr><th>#</th><th>Name</th><th>Note</th><th>Amount</th></tr>
<?php foreach ($rows as $row): ?>
<tr><td><?= h($row['number']) ?></td><td><?= h($row['name']) ?></td><td><?= h($row['note']) ?></td><td><?= h($row['amount']) ?></td></tr>
<?php endforeach ?>
</table>
</body></html>
