// Mind map: the headings of the document as a nested list, each level of
// heading one level of indentation, inserted in place of the selection.
kestrane.registerCommand("mindmap-outline", "Insert outline of headings", function () {
  var lines = kestrane.getDocument().split("\n");
  var outline = [];
  var fenced = false;
  for (var i = 0; i < lines.length; i++) {
    if (/^\s*(```|~~~)/.test(lines[i])) fenced = !fenced;
    var heading = fenced ? null : /^(#{1,6})\s+(.*?)\s*#*\s*$/.exec(lines[i]);
    if (heading) outline.push(new Array(heading[1].length).join("  ") + "- " + heading[2]);
  }
  if (outline.length === 0) return;
  kestrane.replaceSelection(outline.join("\n") + "\n");
});
