# Writes the stand-in page (OUT) from the simulator's page (IN) for the program's real bridge script:
# it lacks the marker that switches on this folder's js.abr, and it carries the page library before
# the page's own scripts, as the real web client does once the bridge script is in; here the stand-in,
# set up from the knobs (knob "standIn": an object of the stand-in's own knobs, see standin-setup.js).
file(READ ${IN} page)
set(marker "<meta name=\"dovrelay-websim\" content=\"1\">\n")
set(first_script "<script src=\"qr.js\"></script>")
string(FIND "${page}" "${marker}" at_marker)
string(FIND "${page}" "${first_script}" at_first_script)
if(at_marker EQUAL -1 OR at_first_script EQUAL -1)
    message(FATAL_ERROR "${IN}: the marker or ${first_script} is missing; the stand-in page cannot be made")
endif()
string(REPLACE "${marker}" "" page "${page}")
string(REPLACE "${first_script}"
    "<script src=\"standin-setup.js\"></script>\n<script src=\"stand-in-wpp.js\"></script>\n${first_script}"
    page "${page}")
file(WRITE ${OUT}.part "${page}")
file(RENAME ${OUT}.part ${OUT})
