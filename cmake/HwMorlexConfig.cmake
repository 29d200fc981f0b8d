# Defines HwMorlex::HwMorlex, and the libraries under it: HwMorlex::HwDevices and HwMorlex::Kiv.
include("${CMAKE_CURRENT_LIST_DIR}/HwMorlexTargets.cmake")
