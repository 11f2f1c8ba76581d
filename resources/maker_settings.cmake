# The maker's settings, fixed at build time. Fictional: no real company.
set(MAKER_COMPANY "星河嵌入式科技")
set(MAKER_WEB_ADDRESS "http://www.xinghe-embedded.example/")
set(MAKER_SUPPORT_TEXT "星河嵌入式科技 技术支持 电话:010-5550-0136 QQ:800012345 邮箱:support@xinghe-embedded.example")
