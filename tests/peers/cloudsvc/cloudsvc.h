// gSOAP declaration of the cloud account service's one operation, written for our test peer.
// soapcpp2 turns it into the server's (de)serializers at build time.
//
//gsoap ns1 service name: UserService
//gsoap ns1 service style: document
//gsoap ns1 service encoding: literal
//gsoap ns1 service namespace: http://cloud.invalid/UserService/
//gsoap ns1 schema namespace: http://cloud.invalid/UserService/
//gsoap ns1 schema form: unqualified
//gsoap ns1 schema elementForm: unqualified

// A request field: WSRequest is read as a sequence of choices, so the peer sees every element
// with its name, in the order it arrived, instead of a struct that accepts any order.
union _ns1__WSField {
    char *Version;
    char *CharSet;
    char *TransactionName;
    char *Random;
    char *SoapConfigData;
    char *OEMID;
    char *UserName;
    char *Password;
    char *ConfirmPassword;
    char *EMailBox;
    char *FilterType;
    char *FilterContent;
    char *SessionID;
    char *EquipNo;
    char *EquipAuthenticationCode;
    char *OldPassword;
    char *NewPassword;
    char *ConfirmNewPassword;
    char *Name;
    char *DevAttr;
    char *Manufacturer;
    char *CurrentVersion;
};

struct __ns1__WSFieldChoice {
    $int __union;
    union _ns1__WSField field;
};

struct ns1__WSRequestType {
    $int __sizefield;
    struct __ns1__WSFieldChoice *__field;
};

struct ns1__ErrorInfoType {
    char *Code 0;
    char *Description 0;
};

struct ns1__BulletinType {
    char *Type 0;
    char *Message 0;
};

struct ns1__SipServerType {
    char *Name 0;
    char *Domain 0;
    char *IP 0;
    char *Port 0;
};

struct ns1__StunServerType {
    char *Server 0;
    char *Port 0;
};

struct ns1__UserConfigInfoType {
    struct ns1__SipServerType *SipServer 0;
    struct ns1__SipServerType *SipServerEx1 0;
    struct ns1__SipServerType *SipServerEx2 0;
    struct ns1__StunServerType *StunServer 0;
    struct ns1__StunServerType *StunServerEx1 0;
    struct ns1__StunServerType *StunServerEx2 0;
    char *Account 0;
    char *Password 0;
};

struct ns1__DeviceRecordType {
    char *EquipNo 0;
    char *Name 0;
    char *DevAttr 0;
    char *Account 0;
    char *Online 0;
    char *Platform 0;
    char *HwCaps 0;
    char *CurrentFirmwareVersion 0;
    char *OEMID 0;
    char *NAT 0;
    char *Hairpin 0;
    char *LocalAddrInfo 0;
    char *SipIpAddr 0;
    char *SipPort 0;
    struct ns1__SipServerType *SipServer 0;
    struct ns1__SipServerType *SipServerEx1 0;
    struct ns1__SipServerType *SipServerEx2 0;
    struct ns1__StunServerType *StunServer 0;
    struct ns1__StunServerType *StunServerEx1 0;
    struct ns1__StunServerType *StunServerEx2 0;
};

struct ns1__UserDeviceListType {
    $int __sizeItem 0;
    struct ns1__DeviceRecordType *Item 0;
};

struct ns1__WSResponseType {
    char *Version 0;
    char *CharSet 0;
    char *TransactionName 0;
    char *Random 0;
    struct ns1__ErrorInfoType *ErrorInfo 0;
    char *SoapConfigData 0;
    char *SessionID 0;
    struct ns1__BulletinType *Bulletin 0;
    struct ns1__UserConfigInfoType *UserConfigInfo 0;
    struct ns1__UserDeviceListType *UserDeviceList 0;
    struct ns1__DeviceRecordType *DeviceInfo 0;
    char *UserName 0;
    char *EquipNo 0;
    char *OEMID 0;
    char *Name 0;
    char *DevAttr 0;
    char *Platform 0;
    char *HwCaps 0;
    char *Manufacturer 0;
    char *Model 0;
    char *CurrentFirmwareVersion 0;
    char *LatestFirmwareVersion 0;
    char *Transport 0;
    char *Server 0;
    char *User 0;
    char *Password 0;
    char *Filename 0;
    char *CurrentVersion 0;
    char *LatestVersion 0;
};

struct ns1__UserOperationResponse {
    struct ns1__WSResponseType *WSResponse;
};

//gsoap ns1 service method-action: UserOperation ""
int ns1__UserOperation(struct ns1__WSRequestType *WSRequest, struct ns1__UserOperationResponse *response);
