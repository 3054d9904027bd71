# cmake -DINPUT=<font-awesome.css> -DOUTPUT=<file> -P font-awesome-css.cmake
#
# Copies Font Awesome's style sheet for a place beside its "fonts" folder:
# the installed sheet lives in css/ and names its fonts as "../fonts/...".
file(READ "${INPUT}" css)
string(REPLACE "../fonts/" "fonts/" css "${css}")
file(WRITE "${OUTPUT}" "${css}")
