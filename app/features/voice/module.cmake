# The keyword model files ship as resources under :/assets/kws/. The model file
# names the English acoustic model and dictionary that pocketsphinx-en-us
# installs (Debian has no Japanese one); the templates are our phrase table.
pkg_get_variable(PALVO_SPHINX_MODELDIR pocketsphinx modeldir)
if(NOT PALVO_SPHINX_MODELDIR)
  set(PALVO_SPHINX_MODELDIR /usr/share/pocketsphinx/model)
endif()
set(PALVO_KWS_MODEL_FILE ${CMAKE_BINARY_DIR}/generated/assets/kws/kws_ja.onnx)
file(CONFIGURE OUTPUT ${PALVO_KWS_MODEL_FILE}
  CONTENT "hmm=${PALVO_SPHINX_MODELDIR}/en-us/en-us\ndict=${PALVO_SPHINX_MODELDIR}/en-us/cmudict-en-us.dict\n")
qt_add_resources(palvo_app "palvo_kws_model"
  PREFIX "/"
  BASE ${CMAKE_BINARY_DIR}/generated
  FILES ${PALVO_KWS_MODEL_FILE})
qt_add_resources(palvo_app "palvo_kws_templates"
  PREFIX "/"
  BASE ${PROJECT_SOURCE_DIR}
  FILES ${PROJECT_SOURCE_DIR}/assets/kws/templates_ja.bin)
