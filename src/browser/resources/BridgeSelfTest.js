// Answers the names of the listed page functions that the injected bridge lacks (empty when all are
// there). Names are paths from window, such as "WAPI.sendMessageToID"; a getter that throws counts
// as missing.
(function (names) {
  var missing = [];
  for (var i = 0; i < names.length; i++) {
    var at = window;
    var parts = String(names[i]).split(".");
    for (var j = 0; j < parts.length && at !== undefined && at !== null; j++) {
      try { at = at[parts[j]]; } catch (e) { at = undefined; }
    }
    if (typeof at !== "function") missing.push(names[i]);
  }
  return missing;
})(<#NAMES#>);
