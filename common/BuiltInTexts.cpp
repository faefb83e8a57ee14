/*
 * Each call returns one of the maker's texts, deciphered from text built into the program.
 */
#include "BuiltInTexts.h"

#include "SettingCipher.h"

QString MakerNoticeLine1()
{
    return DecipherBuiltInText("uTAr3fzTBABroCZ26zgB/qNaTzyhmVS3ax+UEMMX9Sthi1ump/RF/jQf");
}

QString MakerNoticeLine2()
{
    return DecipherBuiltInText("uxZ9gtIvxm+TcXkCGkx5L8mYWw==");
}

QString MakerWebAddress()
{
    return DecipherBuiltInText("jXYy+zNHVeBGsfl0KoNWofPCWPWSZmk=");
}
