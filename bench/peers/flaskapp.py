"""The peers' page in Flask: the conversation's counter in Flask's signed-cookie session, and
the rows made into a list first, then rendered by Jinja2 with autoescaping."""
import os

from flask import Flask, render_template, request, session

app = Flask(__name__)
app.secret_key = os.environ.get("PEERS_SECRET", "peers benchmark secret")
NOTES = ["plain text", "Fish & chips", "a <b>tag</b> shown as text", "x < y", "more plain text"]


@app.route("/flask/table")
def table():
    session["count"] = session.get("count", 0) + 1
    n = int(request.args.get("rows", 100))
    rows = [{"number": i, "name": f"Item {i}", "note": NOTES[i % 5], "amount": i * 37}
            for i in range(1, n + 1)]
    return render_template("table.html", count=session["count"], rows=rows)
