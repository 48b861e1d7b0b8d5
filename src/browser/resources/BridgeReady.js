// Answers true once the injected bridge says it is ready (its page library loaded, the adapter
// usable); a missing or throwing isReady counts as not ready.
(function () {
  try {
    return !!(window.WAPI && typeof window.WAPI.isReady === "function" && window.WAPI.isReady() === true);
  } catch (e) {
    return false;
  }
})();
