// Kanban: turns each non-empty selected line into an open task ("- [ ] ..."),
// or, with nothing selected, the line the cursor is on.
kestrane.registerCommand("kanban-make-tasks", "Turn lines into tasks", function () {
  var text = kestrane.getDocument();
  var selection = kestrane.getSelection();
  var from = text.lastIndexOf("\n", selection.from - 1) + 1;
  // A selection that ends just after a line break stops at that line.
  var last = selection.to > selection.from && text.charAt(selection.to - 1) === "\n" ? selection.to - 1 : selection.to;
  var end = text.indexOf("\n", Math.max(last, from));
  var to = end < 0 ? text.length : end;
  var lines = text.slice(from, to).split("\n").map(function (line) {
    if (line.trim() === "" || /^\s*- \[[ xX]\] /.test(line)) return line;
    return line.replace(/^(\s*)(?:[-*+] )?/, "$1- [ ] ");
  });
  kestrane.replaceRange(from, to, lines.join("\n"));
});
