//Maya ASCII 2020 scene
//Name: shot_010.ma
//Codeset: UTF-8
file -rdi 1 -ns "props" -rfn "propsRN" -op "v=0;" -typ "mayaAscii" "props.ma";
file -r -ns "props" -dr 1 -rfn "propsRN" -op "v=0;" -typ "mayaAscii" "props.ma";
requires maya "2020";
requires -nodeOnly "mtoa" "4.0.0";
currentUnit -l centimeter -a degree -t film;
fileInfo "application" "maya";
createNode transform -s -n "persp";
createNode camera -s -n "perspShape" -p "persp";
	setAttr -k off ".v" no;
	setAttr ".rnd" no;
createNode transform -s -n "top";
createNode camera -s -n "topShape" -p "top";
	setAttr ".rnd" no;
createNode transform -n "shotCam";
	setAttr ".t" -type "double3" 0 12 40 ;
createNode camera -n "shotCamShape" -p "shotCam";
	setAttr -k off ".v";
	setAttr ".rnd" yes;
createNode transform -n "floor";
createNode mesh -n "floorShape" -p "floor";
createNode lambert -n "wood_mat";
createNode file -n "wood_file";
	setAttr ".ftn" -type "string" "textures/wood.png";
createNode reference -n "propsRN";
	setAttr ".ed" -type "dataReferenceEdits" "propsRN" "props:crate";
createNode renderLayer -n "defaultRenderLayer";
select -ne :defaultRenderGlobals;
	setAttr ".ren" -type "string" "arnold";
	setAttr ".outf" 32;
	setAttr ".imfkey" -type "string" "png";
	setAttr ".an" yes;
	setAttr ".fs" 1;
	setAttr ".ef" 10;
	setAttr ".pff" yes;
	setAttr ".pad" 4;
	setAttr ".ifp" -type "string" "<Scene>";
select -ne :defaultResolution;
	setAttr ".w" 320;
	setAttr ".h" 180;
	setAttr ".dar" 1.7777777910232544;
connectAttr "wood_file.oc" "wood_mat.c";
// End of shot_010.ma
