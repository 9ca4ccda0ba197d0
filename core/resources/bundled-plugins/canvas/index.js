// Canvas: splits the selected text into cards, one per paragraph, separated
// by a rule, ready to be pasted onto a board.
kestrane.registerCommand("canvas-split-cards", "Split selection into cards", function () {
  var selection = kestrane.getSelection();
  var text = kestrane.getDocument().slice(selection.from, selection.to);
  var cards = text.split(/\n\s*\n/).map(function (card) { return card.trim(); }).filter(function (card) {
    return card.length > 0;
  });
  if (cards.length === 0) return;
  kestrane.replaceSelection(cards.join("\n\n---\n\n"));
});
